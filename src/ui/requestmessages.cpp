/*
 * Turns a device-layer message into the window's language by looking it up in Qt's translations.
 * The Chinese text itself is the key, under the context RequestMessages. The table is not read at
 * run time: QT_TRANSLATE_NOOP only marks its strings so that lupdate can collect them, which it
 * cannot do from the variable that requestMessage passes to translate().
 */
#include "ui/requestmessages.h"

#include <QCoreApplication>

namespace {

// Every text the catalogue can give, for the translation tools: a missing selection, the
// selection prompt of the sensor-type lists, and each number box with each of its faults.
[[maybe_unused]] const char* const catalogueTexts[] = {
    QT_TRANSLATE_NOOP("RequestMessages", "请先选择\r\n"),
    QT_TRANSLATE_NOOP("RequestMessages", "请选择"),
    QT_TRANSLATE_NOOP("RequestMessages", "地址: 不能为空，请输入-2147483648到2147483647之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "地址: 不是数字，请输入-2147483648到2147483647之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "地址: 数值过大，请输入-2147483648到2147483647之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "地址: 超出范围，请输入-2147483648到2147483647之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "站地址设置: 不能为空，请输入0到65535之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "站地址设置: 不是数字，请输入0到65535之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "站地址设置: 数值过大，请输入0到65535之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages", "站地址设置: 超出范围，请输入0到65535之间的整数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH1): 不能为空，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH1): 不是数字，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH1): 数值过大，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH1): 超出范围，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH2): 不能为空，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH2): 不是数字，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH2): 数值过大，请输入-3276.8到3276.7之间的数"),
    QT_TRANSLATE_NOOP("RequestMessages",
                      "偏移值设置(CH2): 超出范围，请输入-3276.8到3276.7之间的数"),
};

} // namespace

QString requestMessage(std::string_view message) {
    // translate() reads up to a terminating zero, which a string_view need not have, so the text
    // is copied first.
    const std::string text(message);
    // Where no translation is found, translate() gives back the source text, so the Chinese shows.
    // The key has to match in full, line break included, as in the table's first entry.
    return QCoreApplication::translate("RequestMessages", text.c_str());
}
