#include "client/hangupwatch.h"

HangupWatch::HangupWatch(QObject* parent) : QObject(parent), d(nullptr) {}

HangupWatch::~HangupWatch() = default;
