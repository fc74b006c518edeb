// A recording stand-in for the system's library loader: libraries are file names with a symbol
// table of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/DynamicLibraries.h"

class FakeDynamicLibraries final : public platform::DynamicLibrarySystem {
public:
    // Makes fileName loadable with these exported symbols.
    void Provide(const std::string& fileName, std::map<std::string, void*> symbols) {
        m_libraries[fileName] = std::move(symbols);
    }

    void* Open(const std::string& fileName) override {
        opened.push_back(fileName);
        auto library = m_libraries.find(fileName);
        return library == m_libraries.end() ? nullptr : &library->second;
    }
    void* Symbol(void* module, const std::string& name) override {
        looked_up.push_back(name);
        auto& symbols = *static_cast<std::map<std::string, void*>*>(module);
        auto symbol = symbols.find(name);
        return symbol == symbols.end() ? nullptr : symbol->second;
    }
    void Close(void* module) override {
        for (auto& [name, symbols] : m_libraries) {
            if (&symbols == module) closed.push_back(name);
        }
    }

    std::vector<std::string> opened;
    std::vector<std::string> looked_up;
    std::vector<std::string> closed;

private:
    std::map<std::string, std::map<std::string, void*>> m_libraries;
};
