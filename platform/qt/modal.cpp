// The Qt host of the modal seam: message boxes that behave like the platform's (default
// button first, Alt+letter, Ctrl+C copies the box as text), file dialogs, modal dialogs.
#include "modal.h"

#include "dialog.h"
#include "file.h"
#include "foreign_text.h"
#include "qttext.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// One button of a message box: its label, with '&' before the letter that Alt presses, and the ID
// that Run returns when that button is clicked.
struct MessageBoxButton {
    const char* label;
    int result;
};

// MB_YESNO gives Yes then No, and every other button type falls back to a single OK. The order
// matters: the constructor makes the first entry the default button, and MessageBoxClipboardText
// lists the labels in this order.
std::vector<MessageBoxButton> ButtonsFor(UINT type)
{
    if ((type & MB_TYPEMASK) == MB_YESNO) return {{"&Yes", IDYES}, {"&No", IDNO}};
    return {{"OK", IDOK}};
}

// Windows breaks lines at a lone CR as well as at LF. A line too long for a screen is cut
// there; Ctrl+C copies the whole text.
QString DisplayText(const CString& text)
{
    constexpr size_t kLineChars = 400;
    QString shown;
    const std::string& whole = text.str();
    // The test is <= so that an empty text, or a text that ends in a break, still yields a last,
    // empty line. For example, "a\r\nb" gives "a", then a break, then start moves 1+2 to 3, then
    // "b" reaches the end and the loop stops. "a\n" gives "a\n".
    for (size_t start = 0; start <= whole.size();) {
        size_t end = whole.find_first_of("\r\n", start);
        if (end == std::string::npos) end = whole.size();
        shown += ToQt(ShortenForDisplay(std::string_view(whole).substr(start, end - start), kLineChars));
        if (end == whole.size()) break;
        shown += QLatin1Char('\n');
        // CR LF counts as one break. A lone CR or a lone LF also counts as one.
        start = end + (whole.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return shown;
}

class MessageBoxWindow : public QMessageBox {
public:
    MessageBoxWindow(const CString& text, const CString& caption, UINT type, QWidget* parent)
        : QMessageBox(parent),
          m_text(text),
          m_caption(caption),
          m_type(type)
    {
        setWindowTitle(ToQt(caption.str()));
        setText(DisplayText(text));
        // Plain text keeps markup-like characters in the message from being read as rich text.
        setTextFormat(Qt::PlainText);
        // Only the question and warning icons are mapped. Any other MB_ICON* value shows no icon.
        const UINT icon = type & MB_ICONMASK;
        setIcon(icon == MB_ICONQUESTION  ? QMessageBox::Question
                : icon == MB_ICONWARNING ? QMessageBox::Warning
                                         : QMessageBox::NoIcon);
        for (const MessageBoxButton& choice : ButtonsFor(type)) {
            QPushButton* button = addButton(QString::fromLatin1(choice.label), QMessageBox::AcceptRole);
            m_results.emplace_back(button, choice.result);
            // The first button is the default, so Enter presses Yes in a Yes/No box.
            if (m_results.size() == 1) setDefaultButton(button);
        }
        // A single OK button is also what Escape and the close box press; a Yes/No question
        // has no such way out, the operator must answer it.
        setEscapeButton(m_results.size() == 1 ? m_results.front().first : nullptr);
    }

    // Run returns the ID paired with the clicked button. If no paired button was clicked, it
    // returns the single button's ID, or IDNO for a Yes/No box.
    int Run()
    {
        exec();
        for (const auto& [button, result] : m_results)
            if (clickedButton() == button) return result;
        return m_results.size() == 1 ? m_results.front().second : IDNO;
    }

protected:
    // Ctrl+C is taken before QMessageBox sees it, so the clipboard gets the platform-style text
    // from MessageBoxClipboardText, not Qt's own copy.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(
                ToQt(MessageBoxClipboardText(m_caption, m_text, m_type).str()));
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    // Without an escape button (a Yes/No box), the close box is refused, so the question stays
    // open until it is answered.
    void closeEvent(QCloseEvent* event) override
    {
        if (!escapeButton()) return event->ignore();
        QMessageBox::closeEvent(event);
    }

private:
    CString m_text;
    CString m_caption;
    UINT m_type;
    // Each added button is paired with its result ID, in ButtonsFor order. Run searches these
    // pairs after exec.
    std::vector<std::pair<QAbstractButton*, int>> m_results;
};

// Turns "Name (*.EXT)|*.EXT||" into Qt's "Name (*.EXT)" filter list.
QString QtFilter(const CString& filter)
{
    // Names and patterns alternate, and the pattern halves are dropped because Qt reads the
    // pattern from the parentheses in the name. For example, "Text (*.TXT)|*.TXT|All (*.*)|*.*||"
    // gives "Text (*.TXT);;All (*.*)", because the empty name after the last pair stops the loop.
    const QStringList parts = ToQt(filter.str()).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        filters << parts[i];
    }
    return filters.join(QLatin1String(";;"));
}

// The owner's widget is used only while it is visible. Otherwise the application's active window
// is used, which may be null.
QWidget* OwnerWidget(CWnd* owner)
{
    QWidget* w = owner ? owner->widget() : nullptr;
    return (w && w->isVisible()) ? w : QApplication::activeWindow();
}

class QtModalHost : public CModalHost {
public:
    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override
    {
        MessageBoxWindow box(text, caption, type, OwnerWidget(owner));
        return box.Run();
    }

    INT_PTR RunFileDialog(CFileDialog& dialog) override
    {
        QFileDialog files(OwnerWidget(dialog.Parent()));
        // Qt's own dialog is used, not the desktop's native one.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setNameFilter(QtFilter(dialog.Filter()));
        files.setDefaultSuffix(ToQt(dialog.DefaultExt().str()));
        if (dialog.IsOpenDialog()) {
            files.setAcceptMode(QFileDialog::AcceptOpen);
            // OFN_FILEMUSTEXIST limits an open dialog to existing files. Without it, any name is
            // accepted.
            files.setFileMode((dialog.Flags() & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                   : QFileDialog::AnyFile);
        } else {
            files.setAcceptMode(QFileDialog::AcceptSave);
            files.setFileMode(QFileDialog::AnyFile);
            // Overwriting asks for confirmation only when OFN_OVERWRITEPROMPT is set.
            files.setOption(QFileDialog::DontConfirmOverwrite, !(dialog.Flags() & OFN_OVERWRITEPROMPT));
        }
        // Paths are names on disk: bytes in the locale's encoding, whatever they show as.
        if (!dialog.GetPathName().IsEmpty())
            files.selectFile(QFile::decodeName(dialog.GetPathName().str().c_str()));
        // On cancel, or when nothing is selected, the dialog's path name is left unchanged.
        if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty()) return IDCANCEL;
        dialog.SetPathName(QFile::encodeName(files.selectedFiles().first()).toStdString());
        return IDOK;
    }

    // The steps run in this order: create the window, initialise it, run it modally, destroy it,
    // then report the result. If initialisation already ended the dialog, the modal loop is
    // skipped, but the window is still destroyed.
    INT_PTR RunDialog(CDialog& dialog) override
    {
        CWnd* parent = dialog.Parent();
        dialog.CreateDialogWindow(parent ? OwnerWidget(parent) : QApplication::activeWindow());
        dialog.InitDialogWindow();
        if (!dialog.IsEnded()) {
            // The widget made by CreateDialogWindow is treated as a QDialog.
            auto* window = static_cast<QDialog*>(dialog.widget());
            window->setModal(true);
            window->exec();
        }
        dialog.DestroyDialogWindow();
        return dialog.Result();
    }
};

// The Qt host is the default, and g_host points at it until SetModalHost replaces it.
QtModalHost g_qtHost;
CModalHost* g_host = &g_qtHost;

} // namespace

CModalHost& ModalHost() { return *g_host; }

// SetModalHost returns the replacement host that was in use, or null while the Qt host was active.
// Passing null restores the Qt host, so SetModalHost(previous) undoes an earlier call.
CModalHost* SetModalHost(CModalHost* host)
{
    CModalHost* previous = g_host == &g_qtHost ? nullptr : g_host;
    g_host = host ? host : &g_qtHost;
    return previous;
}

// The text has rule lines around the caption and the text, then the button labels with '&'
// removed. Each label is followed by three spaces, so MB_YESNO gives "Yes   No   ".
CString MessageBoxClipboardText(const CString& caption, const CString& text, UINT type)
{
    const std::string rule = "---------------------------\n";
    std::string out = rule + caption.str() + "\n" + rule + text.str() + "\n" + rule;
    for (const MessageBoxButton& choice : ButtonsFor(type)) {
        std::string label = choice.label;
        std::erase(label, '&');
        out += label + "   ";
    }
    return CString(out + "\n" + rule);
}
