// How the panel ends: Enter and Escape keep it open, Project > Exit, the close box and Alt+F4
// end it and first ask to save a modified project; Return presses the focused push button.
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/panel_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSaveQuestion = "Save Current Project : ";

// A panel connected to a line, as the operator has it.
struct PanelOnLine {
    // The members are built in declaration order, so the pseudo-terminal exists before the harness
    // and the panel can start on its slave path at once.
    PanelOnLine() { h.StartOn(line.slavePath()); }
    std::string Path(const char* name) const
    {
        // Project files go under the harness home; "missing/kept.TQ5M" names a subdirectory the
        // test never creates, so writing there is expected to fail.
        return (std::filesystem::path(h.home.path()) / name).string();
    }
    CWnd& Control(int id) { return *h.panel->GetDlgItem(id); }

    // Declared before h, so the peer is destroyed after the panel that holds its line open.
    PtyPeer line;
    PanelHarness h;
};

// Each TEST_F gets a fresh panel on its own line; the protected base lets test bodies use h, line
// and Control directly.
class PanelEnd : public testing::Test, protected PanelOnLine {};

TEST_F(PanelEnd, EnterTakesInTheEntriesWithTheirChecksAndTheFocusAndKeepsThePanelOpen)
{
    // 31 is outside 0..30, while 12 is valid, so Return should stop at the first entry.
    Control(IDC_RF_DEBOUNCE_1).SetWindowText("31");
    Control(IDC_RF_DEBOUNCE_2).SetWindowText("12");
    Control(IDC_MONITOR_SEC_1).SetFocus();
    PressKey(*h.panel, DialogKey::Return);
    EXPECT_EQ(h.op.MessageTexts(), std::vector<std::string>{"Please enter an integer between 0 and 30."});
    EXPECT_TRUE(HasFocus(Control(IDC_RF_DEBOUNCE_1))) << "the focus goes to the entry that failed";
    // The failing value is still stored, but the exchange never reaches the second entry, which
    // keeps 5.
    EXPECT_EQ(h.panel->settings[0].rfDebounceSec, 31);
    EXPECT_EQ(h.panel->settings[1].rfDebounceSec, 5) << "the exchange stopped at the failing entry";

    // An empty entry gets its own message, not the range message.
    Control(IDC_RF_DEBOUNCE_1).SetWindowText("");
    PressKey(*h.panel, DialogKey::Return);
    EXPECT_EQ(h.op.MessageTexts().back(), "Please enter an integer.");

    Control(IDC_RF_DEBOUNCE_1).SetWindowText("30");
    PressKey(*h.panel, DialogKey::Return);
    // Two messages means the valid 30 added none of its own.
    EXPECT_EQ(h.op.MessageTexts().size(), 2u) << "nothing more to say";
    EXPECT_EQ(h.panel->settings[0].rfDebounceSec, 30);
    EXPECT_EQ(h.panel->settings[1].rfDebounceSec, 12);
    // Pumping once lets any posted close run before IsEnded is read.
    h.Pump(0);
    EXPECT_FALSE(h.panel->IsEnded());
    EXPECT_NE(h.panel->serialPort.handle.load(), nullptr);
}

TEST_F(PanelEnd, EscapeKeepsThePanelOpenWhereverTheFocusIs)
{
    h.Command(ID_TUNER_DOWNLOAD_PROJECT); // modified: Escape asks nothing either
    for (int id : {IDC_RF_DEBOUNCE_1, IDC_SERVICES_2, IDC_LOCK_1, IDC_REFRESH_SERVICES}) {
        Control(id).SetFocus();
        PressKey(*h.panel, DialogKey::Escape);
        h.Pump(0);
        EXPECT_FALSE(h.panel->IsEnded()) << "focus on " << id;
    }
    EXPECT_TRUE(h.op.prompts.empty());
    EXPECT_NE(h.panel->serialPort.handle.load(), nullptr);
}

TEST_F(PanelEnd, ReturnPressesThePushButtonThatHasTheFocus)
{
    // Feeding one service first makes the emptied list evidence that Refresh Services ran.
    h.panel->HandleReply("0,6,0,1,513,Alpha\r");
    ASSERT_EQ(h.Entries(IDC_SERVICES_1).size(), 1u);
    // Put there by the program, as a click would: not reached by Tab.
    Control(IDC_REFRESH_SERVICES).SetFocus();
    PressKey(*h.panel, DialogKey::Return);
    EXPECT_EQ(line.ReadUntil(5, 2000), "*0,6\r") << "Refresh Services asked the module";
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    h.Pump(0);
    EXPECT_FALSE(h.panel->IsEnded());
    EXPECT_TRUE(h.op.prompts.empty());
}

struct WayOut {
    const char* name;
    std::function<void(PanelHarness&)> take;
};

// Each way out, run until it has asked what it asks (the close box's is posted).
const WayOut kWaysOut[] = {
    {"Project > Exit", [](PanelHarness& h) { h.Command(ID_PROJECT_EXIT); }},
    {"close box",
     [](PanelHarness& h) {
         PressCloseBox(*h.panel);
         // The close box's request is posted, so messages are pumped until the panel either ends
         // or asks its question.
         h.PumpUntil([&] { return h.panel->IsEnded() || !h.op.prompts.empty(); });
     }},
};

TEST(PanelWaysOut, AnUnmodifiedProjectEndsAtOnceAndReleasesThePort)
{
    for (const WayOut& way : kWaysOut) {
        // A fresh panel and line for each way out, so one ending cannot leak into the next.
        PanelOnLine t;
        way.take(t.h);
        EXPECT_TRUE(t.h.panel->IsEnded()) << way.name;
        EXPECT_EQ(t.h.panel->Result(), IDCANCEL) << way.name;
        EXPECT_TRUE(t.h.op.prompts.empty()) << way.name << " asks nothing";
        // The port handle and receive thread are expected to be released only once the window is
        // destroyed.
        t.h.panel->DestroyDialogWindow();
        EXPECT_EQ(t.h.panel->serialPort.handle.load(), nullptr) << way.name;
        EXPECT_EQ(t.h.panel->receiveThread, nullptr) << way.name;
    }
}

TEST(PanelWaysOut, AModifiedProjectIsOfferedForSavingFirst)
{
    struct Case {
        const char* what;
        // The case's own setup runs after Download Project has made the project modified.
        std::function<void(PanelOnLine&)> arrange; // with the project modified
        int answer;
        bool ends;
        std::vector<std::string> messages; // after the question
    };
    const Case cases[] = {
        {"No", [](PanelOnLine&) {}, IDNO, true, {}},
        {"Yes, saved",
         [](PanelOnLine& t) { t.h.panel->projectFile.SetFilePath(t.Path("kept.TQ5M").c_str()); },
         IDYES,
         true,
         {}},
        {"Yes, the file cannot be written",
         [](PanelOnLine& t) { t.h.panel->projectFile.SetFilePath(t.Path("missing/kept.TQ5M").c_str()); },
         IDYES,
         false,
         {"Failed to create project file"}},
        {"Yes, an entry fails its check",
         [](PanelOnLine& t) {
             t.h.panel->projectFile.SetFilePath(t.Path("kept.TQ5M").c_str());
             t.Control(IDC_RF_DEBOUNCE_2).SetWindowText("99");
         },
         IDYES,
         false,
         {"Please enter an integer between 0 and 30."}},
    };
    for (const WayOut& way : kWaysOut) {
        for (const Case& c : cases) {
            const std::string label = std::string(way.name) + ", " + c.what;
            PanelOnLine t;
            t.h.Command(ID_TUNER_DOWNLOAD_PROJECT);
            ASSERT_EQ(t.h.panel->modified, 1) << label;
            c.arrange(t);
            // The answer is queued before the way out, because the question is asked while take
            // runs.
            t.h.op.Answer(c.answer);
            way.take(t.h);
            t.h.Pump(0);

            ASSERT_FALSE(t.h.op.prompts.empty()) << label;
            const Prompt& question = t.h.op.prompts[0];
            EXPECT_EQ(question.caption, "Save Project") << label;
            EXPECT_EQ(question.style, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO)) << label;
            EXPECT_EQ(question.text.rfind(kSaveQuestion, 0), 0u) << label << ": " << question.text;
            std::vector<std::string> after;
            for (size_t i = 1; i < t.h.op.prompts.size(); ++i)
                after.push_back(Paragraphs(t.h.op.prompts[i].text).first);
            EXPECT_EQ(after, c.messages) << label;
            EXPECT_EQ(t.h.panel->IsEnded(), c.ends) << label;
            // kept.TQ5M should exist only after Yes when the panel ended; the failing-entry case
            // names that same path but stops before writing it.
            EXPECT_EQ(std::filesystem::exists(t.Path("kept.TQ5M")), c.answer == IDYES && c.ends) << label;
            if (c.ends) {
                EXPECT_EQ(t.h.panel->Result(), IDCANCEL) << label;
            } else {
                // A refused end must leave the project modified and the port open.
                EXPECT_EQ(t.h.panel->modified, 1) << label << ": the work is still unsaved";
                EXPECT_NE(t.h.panel->serialPort.handle.load(), nullptr) << label << ": the panel runs on";
            }
        }
    }
}

} // namespace
