// The scripted operator's answers and records.
#include "scripted_operator.h"

#include "file.h"

// Installs itself as the modal host and keeps the host it replaced, so operators nested in one
// test must end in reverse order.
ScriptedOperator::ScriptedOperator()
    : m_previous(SetModalHost(this))
{
}

ScriptedOperator::~ScriptedOperator() { SetModalHost(m_previous); }

// All step kinds share one queue. Each handler takes the front step only when its kind matches, so
// a prompt that comes out of turn gets the default answer and leaves the queue as it was.
ScriptedOperator& ScriptedOperator::Answer(int id)
{
    m_steps.push_back({Step::AnswerMessage, id, {}, {}});
    return *this;
}

ScriptedOperator& ScriptedOperator::ChooseFile(const std::string& path)
{
    m_steps.push_back({Step::File, IDOK, path, {}});
    return *this;
}

ScriptedOperator& ScriptedOperator::CancelFile()
{
    m_steps.push_back({Step::File, IDCANCEL, {}, {}});
    return *this;
}

ScriptedOperator& ScriptedOperator::InDialog(DialogStep step)
{
    m_steps.push_back({Step::InDialog, 0, {}, std::move(step)});
    return *this;
}

ScriptedOperator::DialogStep ScriptedOperator::TypeAndOk(int controlId, const std::string& text)
{
    return [controlId, text](CDialog& dialog) {
        if (CWnd* control = dialog.GetDlgItem(controlId)) control->SetWindowText(text.c_str());
        dialog.OnCommand(IDOK, 0);
    };
}

ScriptedOperator::DialogStep ScriptedOperator::Press(int id)
{
    return [id](CDialog& dialog) { dialog.OnCommand(static_cast<WPARAM>(id), 0); };
}

int ScriptedOperator::MessageBox(CWnd*, const CString& text, const CString& caption, UINT type)
{
    prompts.push_back({Prompt::Message, text.str(), caption.str(), type, 0});
    if (!m_steps.empty() && m_steps.front().kind == Step::AnswerMessage) {
        const int answer = m_steps.front().answer;
        m_steps.pop_front();
        return answer;
    }
    // Only a plain MB_OK box gets IDOK by default. Any other type, MB_YESNO or MB_OKCANCEL
    // included, gets IDNO.
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDNO;
}

INT_PTR ScriptedOperator::RunFileDialog(CFileDialog& dialog)
{
    prompts.push_back(
        {dialog.IsOpenDialog() ? Prompt::OpenFile : Prompt::SaveFile, {}, {}, dialog.Flags(), 0});
    if (m_steps.empty() || m_steps.front().kind != Step::File) return IDCANCEL;
    // The step is copied before the pop, which destroys the queued step.
    const Step step = m_steps.front();
    m_steps.pop_front();
    if (step.answer != IDOK) return IDCANCEL;
    dialog.SetPathName(step.path.c_str());
    return IDOK;
}

INT_PTR ScriptedOperator::RunDialog(CDialog& dialog)
{
    dialog.CreateDialogWindow(nullptr);
    CString title;
    dialog.GetWindowText(title);
    // Recorded after the window exists, so that its title can be read, and before
    // InitDialogWindow, so that prompts raised while the dialog initialises come after it in
    // prompts.
    prompts.push_back({Prompt::Dialog, {}, title.str(), 0, dialog.TemplateId()});
    dialog.InitDialogWindow();
    while (!dialog.IsEnded() && !m_steps.empty() && m_steps.front().kind == Step::InDialog) {
        // The step is moved out and popped before it runs, because a step can open a nested dialog
        // that takes further steps from the same queue.
        DialogStep step = std::move(m_steps.front().step);
        m_steps.pop_front();
        step(dialog);
    }
    if (!dialog.IsEnded()) {
        ++leftOpen;
        dialog.EndDialog(IDCANCEL);
    }
    dialog.DestroyDialogWindow();
    return dialog.Result();
}

std::vector<std::string> ScriptedOperator::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const Prompt& p : prompts)
        if (p.kind == Prompt::Message) texts.push_back(p.text);
    return texts;
}

// Splits at the first blank line only: "A\n\nB\n\nC" gives "A" and "B\n\nC".
std::pair<std::string, std::string> Paragraphs(const std::string& text)
{
    const size_t split = text.find("\n\n");
    if (split == std::string::npos) return {text, ""};
    return {text.substr(0, split), text.substr(split + 2)};
}
