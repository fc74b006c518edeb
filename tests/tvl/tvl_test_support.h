// Shared helpers of dravel's library tests: a private folder per test and environment
// variables that are put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "../support/TempFolder.h"

namespace tvl_test {

class scoped_environment {
public:
    ~scoped_environment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        if (m_saved.count(name)) return;
        const char* value = ::getenv(name.c_str());
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A test with its own folder, APPDATA inside it (so the dravel log is private) and TEMP
// set to it (so socket files are private).
class folder_test : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.set("APPDATA", (m_folder / "appdata").string());
        std::filesystem::create_directories(m_folder / "appdata" / "KVX-Korvane");
        m_env.set("TEMP", m_folder.string());
    }
    std::filesystem::path log_path() const {
        return m_folder / "appdata" / "KVX-Korvane" / "dravel" / "log.txt";
    }
    std::string log_text() const { return read_file(log_path()); }

    orrelin_test::TempFolder m_temp;
    std::filesystem::path m_folder = m_temp.path();
    scoped_environment m_env;
};

}  // namespace tvl_test
