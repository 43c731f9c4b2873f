#pragma once
// The lines logged while it lives, counted by their beginning.

#include <string>
#include <vector>
#include <wx/log.h>

class LogLines : public wxLog {
public:
    LogLines() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(previous_); }

    // How many lines begin with `start`.
    int Count(const std::string& start) {
        wxLog::FlushActive();
        int count = 0;
        for (const std::string& line : all_)
            count += line.compare(0, start.size(), start) == 0;
        return count;
    }
    size_t Size() {
        wxLog::FlushActive();
        return all_.size();
    }

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
        all_.push_back(message.utf8_string());
    }

private:
    wxLog* previous_;
    std::vector<std::string> all_;
};
