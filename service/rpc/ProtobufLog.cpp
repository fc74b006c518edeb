/*
 * Sends protobuf's own log messages to the service log through one shared rate limiter.
 * LogLineLimit counts the lines it admits in a window that restarts once its length has passed. It
 * keeps a count of the lines it refuses and hands that count to the next admitted line, so the
 * handler can report the gap before the message itself.
 */
#include "ProtobufLog.h"

#include <fmt/format.h>
#include <google/protobuf/stubs/logging.h>

#include <string>

#include "Log.h"

namespace {

constexpr int kProtobufLinesPerWindow = 10;
constexpr auto kProtobufLogWindow = std::chrono::minutes(1);

const char* LevelName(google::protobuf::LogLevel level) {
    switch (level) {
        case google::protobuf::LOGLEVEL_INFO:
            return "INFO";
        case google::protobuf::LOGLEVEL_WARNING:
            return "WARNING";
        case google::protobuf::LOGLEVEL_ERROR:
            return "ERROR";
        case google::protobuf::LOGLEVEL_FATAL:
            return "FATAL";
    }
    return "?";
}

void OnProtobufLog(google::protobuf::LogLevel level, const char* filename, int line,
                   const std::string& message) {
    // This function-local static is created on the first message and shared by every thread that
    // triggers protobuf logging.
    static LogLineLimit limit(kProtobufLinesPerWindow, kProtobufLogWindow);
    uint64_t leftOut = 0;
    // A fatal message is written even when refused. Its refusal still raises the left-out count,
    // which only the next admitted line reports.
    if (!limit.Admit(LogLineLimit::Clock::now(), leftOut) &&
        level != google::protobuf::LOGLEVEL_FATAL) {
        return;
    }
    if (leftOut > 0) Log(fmt::format("[libprotobuf] {} further messages were not logged", leftOut));
    // The text protobuf itself would have written, on the service's log.
    Log(fmt::format("[libprotobuf {} {}:{}] {}", LevelName(level), filename, line, message));
}

}  // namespace

LogLineLimit::LogLineLimit(int linesPerWindow, Clock::duration window)
    : m_linesPerWindow(linesPerWindow), m_window(window) {}

bool LogLineLimit::Admit(Clock::time_point now, uint64_t& leftOut) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_linesInWindow == 0 || now - m_windowStart >= m_window) {
        m_windowStart = now;
        m_linesInWindow = 0;
    }
    if (m_linesInWindow >= m_linesPerWindow) {
        ++m_leftOut;
        leftOut = 0;
        return false;
    }
    ++m_linesInWindow;
    // Handing over and clearing the refused count here reports each refusal at most once, on the
    // next admitted line.
    leftOut = m_leftOut;
    m_leftOut = 0;
    return true;
}

void RouteProtobufLogToServiceLog() {
    google::protobuf::SetLogHandler(OnProtobufLog);
}
