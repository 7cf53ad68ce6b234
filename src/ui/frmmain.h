#pragma once

#include "device/replymatch.h"
#include "platform/platform.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class cAutoComm;
class cComm;
class QCloseEvent;
class SerialLibrary;
class Timer;
struct RequestEntry;

namespace Ui {
class frmMain;
}

// The console's working window: the PC port controls, the request buttons with their fields,
// the monitor pane, and the hidden search button.
class frmMain : public QWidget {
    Q_OBJECT
public:
    // Text shown as the tooltip of the entry of a port number (its device, for instance).
    using PortDescriber = std::function<QString(std::int32_t port)>;

    frmMain(const Platform& platform, SerialLibrary& serial, QWidget* parent = nullptr);
    ~frmMain() override;

    void setPortDescriber(PortDescriber describer) { m_describePort = std::move(describer); }

    // The first call runs the load handler, then every call shows the window.
    void showWindow();

    // Frames are logged to the monitor only while this is true; set at load.
    bool AllowMonitor = false;

    std::int32_t PendingKind() const { return m_pendingKind; }
    cComm* oComm() const { return m_oComm.get(); }
    cAutoComm* oAC() const { return m_oAC; }
    Timer* Timer1() const { return m_timer1.get(); }
    Timer* timerPCComm() const { return m_timerPCComm.get(); }
    const std::vector<std::uint8_t>& ReplyBytes() const { return m_replyBytes; }
    float DecodedValue() const { return m_decodedValue; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFonts();
    void followPalette();
    void applyTabOrder();
    void connectControls();

    void Form_Load();
    void Form_Unload();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void SetButtonState();
    void fitPortList();
    void AppendMonitor(const QString& text);
    void Command23_Click();

    void requestClicked(const RequestEntry& entry);
    void SendCommand(const ByteFrame& frame);
    void Command10_Click();
    void Command24_Click();
    void bt_Click();

    void oComm_OnComm();
    void oComm_OnPortGone(std::int32_t ComPort);
    void Timer1_Timer();
    void ProcessReply();
    void applyReply(const ByteFrame& reply);

    void Command1_Click();
    void oAC_RecvData(const std::vector<std::uint8_t>& outData, bool& isContinue);
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_AllOK();
    void releaseSearch();

    // Selected position of a list as the requests read it: -1 when nothing is chosen, and for
    // an editable list also when its text is not the chosen entry's.
    int listIndex(const QString& control) const;
    char decimalSeparator() const;
    QString rememberedValue(const QString& key) const;

    const Platform& m_platform;
    SerialLibrary& m_serial;
    std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<Timer> m_timerPCComm;
    std::unique_ptr<Timer> m_timer1;
    std::unique_ptr<cComm> m_oComm;
    // The current search, a child of the window; a released one goes by deleteLater.
    cAutoComm* m_oAC = nullptr;
    PortDescriber m_describePort;
    QHash<QString, QWidget*> m_controls;

    std::int32_t m_pendingKind = 0;
    // The read the window waits for, set with PendingKind; none after a write.
    std::optional<OutstandingRead> m_outstandingRead;
    std::vector<std::uint8_t> m_replyBytes;
    float m_decodedValue = 0;
    bool m_loaded = false;
    bool m_unloaded = false;
};
