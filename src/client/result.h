#pragma once

#include "client/exitcode.h"

#include <QString>

#include <utility>
#include <variant>

// Why a step of a command failed: the words for the user and the exit code it ends with.
struct Failure {
    QString why;
    ExitCode code = ExitDeviceError;
};

// What a step of the command-line programs gives: its value, or the Failure that says why there
// is none. The one error shape of the client layer; Result<> is a step without a value.
template <typename T = std::monostate> class [[nodiscard]] Result {
public:
    Result() requires std::is_default_constructible_v<T> : m_state(T{}) {}
    Result(T value) : m_state(std::move(value)) {}
    Result(Failure failure) : m_state(std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    // For a failed result only.
    const Failure& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

// A usage failure: the command line or a value was refused, nothing was sent.
inline Failure usageFailure(QString why) {
    return {std::move(why), ExitUsage};
}
