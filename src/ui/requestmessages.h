#pragma once

#include <QString>

#include <string_view>

// The request catalogue's messages and prompts (Chinese, from the device layer) in the window's
// language.
QString requestMessage(std::string_view message);
