// The tests' stand-in for the file dialogs and message boxes: it answers with paths and
// answers given in advance, records every message and question and counts the canvas repaints.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/dialogs.hpp"

namespace tavrell::test {

struct Message {
    std::string title;
    std::string text;
};

class ScriptedDialogs : public Dialogs {
  public:
    std::deque<std::string> paths;      // answers of the next file dialogs; empty = cancelled
    std::vector<std::string> filters;   // filter of every file dialog shown
    std::vector<std::string> suffixes;  // default suffix of every save dialog shown
    std::vector<std::string> suggested;  // suggested name of every save dialog shown
    std::vector<Message> messages;
    int repaints = 0;  // how often the chart canvas was repainted
    // Answers of the next unsaved-work questions; none left: Discard, as if no question came.
    std::deque<UnsavedAnswer> answers;
    std::vector<std::string> questions;  // text of every unsaved-work question asked
    // Answers of the next import questions; none left: Add when offered, else New.
    std::deque<ImportAnswer> import_answers;
    struct ImportQuestion {
        std::string text;
        bool may_add;
    };
    std::vector<ImportQuestion> import_questions;  // every import question asked

    std::string open_file(QWidget*, const std::string& filter) override {
        filters.push_back(filter);
        return next_path();
    }
    std::string save_file(QWidget*, const std::string& filter, const std::string& default_suffix,
                          const std::string& suggested_name) override {
        filters.push_back(filter);
        suffixes.push_back(default_suffix);
        suggested.push_back(suggested_name);
        return next_path();
    }
    void error(QWidget*, const std::string& title, const std::string& text) override {
        messages.push_back({title, text});
    }
    void canvas_repainted() override { ++repaints; }
    UnsavedAnswer ask_unsaved(QWidget*, const std::string& text) override {
        questions.push_back(text);
        if (answers.empty())
            return UnsavedAnswer::Discard;
        const UnsavedAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    ImportAnswer ask_import(QWidget*, const std::string& text, bool may_add) override {
        import_questions.push_back({text, may_add});
        if (import_answers.empty())
            return may_add ? ImportAnswer::Add : ImportAnswer::New;
        const ImportAnswer answer = import_answers.front();
        import_answers.pop_front();
        return answer;
    }

  private:
    std::string next_path() {
        if (paths.empty())
            return {};
        std::string p = paths.front();
        paths.pop_front();
        return p;
    }
};

}  // namespace tavrell::test
