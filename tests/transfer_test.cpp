// Moving a project between the panel and the module, and the factory reset: the frames on the
// line, the confirmations, and what the panel keeps.
#include "res/resource.h"
#include "sim/module_simulator.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test runs the panel on the pty's slave side, so every frame it sends can be read back from
// `line`.
class Transfers : public testing::Test {
public:
    void SetUp() override { h.StartOn(line.slavePath()); }
    CControlPanelDlg& p() { return *h.panel; }

    // `line` is declared before `h`, so the pty exists before the panel opens it and is destroyed
    // only after the panel.
    PtyPeer line;
    PanelHarness h;
};

// The values set in the upload test appear in these frames, e.g. serviceId 514 in
// "*1,25,2,514,0,0" and rfDebounceSec 22 in "*2,25,4,1,22,0". The second block sends its 4 frame
// before its 3 frame, and the comparison holds the panel to that exact order.
const std::string kUploadFrames =
    "*1,25,1,1,0,0\r*1,25,2,514,0,0\r*1,25,3,0,0,0\r*1,25,4,1,7,0\r*1,25,6,1,30,0\r"
    "*2,25,1,0,0,0\r*2,25,2,513,0,0\r*2,25,4,1,22,0\r*2,25,3,1,0,0\r*2,25,6,0,10,0\r";

TEST_F(Transfers, DownloadAsksTheModuleAndMarksTheProject)
{
    // The menu command and the button must behave the same, so both go through every check.
    for (UINT source : {ID_TUNER_DOWNLOAD_PROJECT, static_cast<UINT>(IDC_UPLOAD_FROM_TQ5MD)}) {
        // As the factory reset test shows, this reply leaves one entry in the first services list,
        // which the download must then empty.
        p().HandleReply("0,6,0,1,5,Kept\r");
        p().modified = 0;
        h.Command(source, 0);
        EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty()) << source;
        EXPECT_TRUE(h.Entries(IDC_SERVICES_2).empty()) << source;
        // 11 is the length of the two frames: 5 for "*0,6\r" plus 6 for "*0,25\r".
        EXPECT_EQ(line.ReadUntil(11, 1000), "*0,6\r*0,25\r") << source;
        EXPECT_EQ(line.ReadFor(30), "") << source;
        EXPECT_EQ(p().modified, 1) << "set even with no answer from the module";
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");
    }
    // While modified, the save question comes first; No goes straight on.
    h.op.Answer(IDNO);
    // The loop left the project modified, so the save question now comes before the download.
    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    EXPECT_EQ(h.op.MessageTexts(), std::vector<std::string>{"Save Current Project : <Untitled>"});
    EXPECT_EQ(line.ReadUntil(11, 1000), "*0,6\r*0,25\r");
}

TEST_F(Transfers, UploadSendsTheTenSettingsFramesInOrder)
{
    p().settings[0] = {
        .lock = 1, .monitorDls = 1, .logDls = 0, .rfDebounceSec = 7, .serviceId = 514, .monitorDlsSec = 30};
    p().settings[1] = {
        .lock = 0, .monitorDls = 0, .logDls = 1, .rfDebounceSec = 22, .serviceId = 513, .monitorDlsSec = 10};
    // Puts the settings into the controls; the upload takes its values from the controls, not from
    // `settings`.
    p().UpdateData(FALSE);
    // The controls are read first: a box ticked just now goes out ticked.
    p().GetDlgItem(IDC_MONITOR_DLS_1)->SendMessage(BM_SETCHECK, 1);
    for (UINT source : {ID_TUNER_UPLOAD_PROJECT, static_cast<UINT>(IDC_DOWNLOAD_TO_TQ5MD)}) {
        // One answer is queued for each command, for the overwrite question.
        h.op.Answer(IDYES);
        h.Command(source, 0);
        EXPECT_EQ(line.ReadUntil(kUploadFrames.size(), 2000), kUploadFrames) << source;
        const Prompt& asked = h.op.prompts.back();
        EXPECT_EQ(asked.text, "This will overwrite existing data in the tuner\rAre you Sure?\r");
        EXPECT_EQ(asked.caption, "Upload Project to Tuner");
        EXPECT_EQ(asked.style, MB_ICONWARNING | MB_YESNO);
    }
    // After a confirmed upload the project counts as unmodified again.
    EXPECT_EQ(p().modified, 0);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");

    h.op.Answer(IDNO);
    h.Command(ID_TUNER_UPLOAD_PROJECT);
    EXPECT_EQ(line.ReadFor(50), "") << "No sends nothing";
}

TEST_F(Transfers, UploadWithAnInvalidEntrySendsNothing)
{
    // 31 is one above the allowed range of 0 to 30. Validation stops the upload before any frame
    // goes out.
    p().GetDlgItem(IDC_RF_DEBOUNCE_2)->SetWindowText("31");
    h.op.Answer(IDYES);
    h.Command(ID_TUNER_UPLOAD_PROJECT);
    EXPECT_EQ(h.op.MessageTexts().back(), "Please enter an integer between 0 and 30.");
    EXPECT_EQ(line.ReadFor(50), "");
}

TEST_F(Transfers, FactoryResetAfterConfirmation)
{
    p().HandleReply("0,6,0,1,5,Kept\r");
    h.op.Answer(IDNO);
    h.Command(ID_TUNER_FACTORY_DEFAULT);
    EXPECT_EQ(line.ReadFor(50), "");
    h.op.Answer(IDYES);
    h.Command(ID_TUNER_FACTORY_DEFAULT);
    // 6 is the length of "*0,13\r".
    EXPECT_EQ(line.ReadUntil(6, 1000), "*0,13\r");
    EXPECT_EQ(h.op.prompts.back().text, "Are you Sure?");
    EXPECT_EQ(h.op.prompts.back().caption, "Reset to Factory Defaults");
    EXPECT_EQ(h.op.prompts.back().style, MB_ICONWARNING | MB_YESNO);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 1u);
    EXPECT_EQ(p().modified, 0);
}

TEST(TransfersAgainstSimulator, DownloadFillsListsAndEverySetting)
{
    PanelHarness h;
    CModuleSimulator sim;
    sim.Start();
    sim.LinkAs(1, h.home.path());
    const std::vector<CSimService> services = sim.Services();
    sim.SetSettings(1, {.lock = 1,
                        .monitorDls = 1,
                        .logDls = 1,
                        .rfDebounceSec = 9,
                        .serviceId = static_cast<int>(services[0].sid),
                        .monitorDlsSec = 40});
    sim.SetSettings(2, {.lock = 0,
                        .monitorDls = 1,
                        .logDls = 0,
                        .rfDebounceSec = 27,
                        .serviceId = static_cast<int>(services[2].sid),
                        .monitorDlsSec = 15});
    // StorePort(1) comes before Start and matches the 1 given to LinkAs.
    h.StorePort(1);
    h.Start();
    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    // The wait covers both the full second list and the last setting of unit 2, because the
    // replies arrive over time.
    ASSERT_TRUE(h.PumpUntil([&] {
        return h.Entries(IDC_SERVICES_2).size() == services.size() && h.Text(IDC_MONITOR_SEC_2) == "15";
    }));
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_1), "9");
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_2), "27");
    EXPECT_EQ(h.Text(IDC_SID_1), std::to_string(services[0].sid));
    EXPECT_EQ(h.Check(IDC_LOCK_1), 1);
    EXPECT_EQ(h.Check(IDC_LOG_DLS_2), 0);
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_2), 1);
    const auto entries = h.Entries(IDC_SERVICES_2);
    const int selected = h.Selection(IDC_SERVICES_2);
    // The index must be checked for a valid selection before it is used.
    ASSERT_NE(selected, static_cast<int>(LB_ERR));
    EXPECT_EQ(entries[static_cast<size_t>(selected)].second, static_cast<int>(services[2].sid));

    // And an upload puts the panel's settings into the module.
    h.panel->GetDlgItem(IDC_RF_DEBOUNCE_1)->SetWindowText("3");
    h.op.Answer(IDYES);
    h.Command(ID_TUNER_UPLOAD_PROJECT);
    ASSERT_TRUE(sim.WaitForFrames(12, std::chrono::seconds(2)));
    // Only unit 1's debounce was edited to 3. Unit 2 keeps its 27, and unit 1's service id goes
    // back unchanged.
    EXPECT_TRUE(h.PumpUntil([&] { return sim.Settings(1).rfDebounceSec == 3; }));
    EXPECT_EQ(sim.Settings(2).rfDebounceSec, 27);
    EXPECT_EQ(sim.Settings(1).serviceId, services[0].sid);
}

} // namespace
