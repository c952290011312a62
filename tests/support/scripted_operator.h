// A scripted operator for the modal seam: answers message boxes, file dialogs and nested
// dialogs in the order they come, and records every prompt so tests can assert its text,
// caption and style. Installed for its lifetime.
#pragma once

#include "dialog.h"
#include "modal.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A message's first paragraph and the rest after the blank line under it (empty when the
// message is one paragraph).
std::pair<std::string, std::string> Paragraphs(const std::string& text);

struct Prompt {
    enum Kind { Message, OpenFile, SaveFile, Dialog } kind;
    std::string text;    // message text
    std::string caption; // message caption; for dialogs the window title
    UINT style = 0;      // message box style
    UINT templateId = 0; // dialogs
};

class ScriptedOperator : public CModalHost {
public:
    using DialogStep = std::function<void(CDialog&)>;

    ScriptedOperator();
    ~ScriptedOperator() override;

    // The next message box is answered with `id`. A message box with no answer queued
    // is answered with its first button when that is OK, and with IDNO otherwise.
    ScriptedOperator& Answer(int id);
    // The next file dialog returns this path (IDOK), or is cancelled.
    ScriptedOperator& ChooseFile(const std::string& path);
    ScriptedOperator& CancelFile();
    // The next step inside the running dialog. A dialog still open when its steps run out is
    // cancelled (and recorded in `leftOpen`).
    ScriptedOperator& InDialog(DialogStep step);
    // Common steps: type text into a control and press OK; press a button.
    static DialogStep TypeAndOk(int controlId, const std::string& text);
    static DialogStep Press(int id);

    std::vector<Prompt> prompts;
    int leftOpen = 0;

    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override;
    INT_PTR RunFileDialog(CFileDialog& dialog) override;
    INT_PTR RunDialog(CDialog& dialog) override;

    // The message prompts only, for short assertions.
    std::vector<std::string> MessageTexts() const;

private:
    struct Step {
        enum Kind { AnswerMessage, File, InDialog } kind;
        int answer = 0;
        std::string path; // empty: cancel
        DialogStep step;
    };
    std::deque<Step> m_steps;
    CModalHost* m_previous;
};
