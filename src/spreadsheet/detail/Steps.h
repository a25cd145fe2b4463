#pragma once
// Running an operation's steps so that a failure names its step and file: the first
// exception out of a step releases the spreadsheet application without saving (Quit
// discards every open workbook) and becomes an AnalysisError. Internal to the analysis.

#include <exception>
#include <string>
#include <utility>

#include "spreadsheet/AnalysisError.h"
#include "spreadsheet/host/Application.h"

namespace stimresp::spreadsheet::detail {

class Steps {
public:
    Steps(host::Application& app, std::string file) : m_app(&app), m_file(std::move(file)) {}

    template <typename F>
    decltype(auto) Run(const char* step, F&& call) {
        try {
            return call();
        } catch (const std::exception& e) {
            if (!m_app->HasQuit()) {
                m_app->Quit();
            }
            throw AnalysisError(step, m_file, e.what());
        }
    }

private:
    host::Application* m_app;
    std::string m_file;
};

}  // namespace stimresp::spreadsheet::detail
