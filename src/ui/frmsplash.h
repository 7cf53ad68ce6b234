#pragma once

#include "platform/platform.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;

// The splash window: a picture with a band along its bottom that names the product and
// links the maker's web address. Counts 100 ms ticks from its activation; shows the main
// window at the 15th and unloads itself at the 20th. Deletes itself when it closes.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    frmSplash(const Platform& platform, std::function<void()> showMainWindow,
              QWidget* parent = nullptr);
    ~frmSplash() override;

    Timer* Timer1() const { return m_timer1.get(); }

    // The picture the window shows: the pixels the build drew (splashpicture.h).
    // The picture at `devicePixelRatio` device pixels per pixel.
    static QPixmap picture(qreal devicePixelRatio = 1);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void labURL_Click();
    void labURL_MouseMove();
    void Frame1_MouseMove();
    void unload();
    bool onSurface(const QPoint& pos) const;
    bool activatedFromOwnWindow() const;

    Platform m_platform;
    std::function<void()> m_showMainWindow;
    std::unique_ptr<Timer> m_timer1;
    QPixmap m_picture;
    QGroupBox* m_frame1 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_labURL = nullptr;
    bool m_shown = false;
    // The window that last had the focus before this one (none: another program had it).
    QPointer<QWindow> m_focusBefore;
    bool m_inTick = false;
    bool m_surfacePressed = false;
};
