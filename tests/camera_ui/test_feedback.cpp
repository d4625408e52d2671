// What the program tells the user: typed values that take effect on Enter
// and when a field is left, the missing camera, saved settings, and the
// question when closing with settings that were not saved.
#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <optional>

#include "app/appstate.h"
#include "camera/kameroveOkno_p.h"
#include "camui_fixture.h"
#include "platform/updown.h"

namespace {

using namespace camuitest;

// Sends a Return press and release straight to the edit through sendEvent, so the field does not
// need keyboard focus and the handling is done before this returns.
void PressEnter(QLineEdit* edit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &release);
}

// A synthetic focus-out with a Tab reason, sent directly, so the edit need not have had the focus
// first.
void LeaveField(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CameraUi, TypedStripPositionsAndControlsTakeEffectOnEnterAndWhenLeft) {
    StartConnected();
    QLineEdit* top = k->topud->Associate();
    QLineEdit* left = k->leftud->Associate();
    top->setText(QStringLiteral("300"));
    PressEnter(top);
    // The field counts rows from 1 while kp::stripTop counts from 0, so a typed 300 is stored as
    // 299.
    EXPECT_TRUE(RunUntil([] { return kp::stripTop == 299; })) << kp::stripTop;  // counted from 0
    left->setText(QStringLiteral("250"));
    LeaveField(left);
    // Leaving the field applies its value just as Enter does; 250 becomes 249 by the same offset.
    EXPECT_TRUE(RunUntil([] { return kp::stripLeft == 249; })) << kp::stripLeft;
    top->setText(QStringLiteral("up"));
    PressEnter(top);
    // The rejected text is replaced with the last value that was applied, 300.
    EXPECT_EQ(top->text(), QStringLiteral("300")) << "a text that is no number is put back";

    auto camera = [this](std::uint32_t id) { return k->MVid1->GetFeature(id).value; };
    const std::uint32_t contrast = camui::CID_CONTRAST;
    k->ContrastLE->setText(QStringLiteral("20"));
    LeaveField(k->ContrastLE);
    EXPECT_EQ(camera(contrast), 20);
    EXPECT_EQ(kp::contrast, 20);
    k->ContrastLE->setText(QStringLiteral("9999"));
    PressEnter(k->ContrastLE);
    // 9999 is clamped to the camera's maximum of 64, and the field is rewritten to show the
    // clamped value.
    EXPECT_EQ(camera(contrast), 64) << "clamped to the camera's range";
    EXPECT_EQ(k->ContrastLE->text(), QStringLiteral("64"));
    k->ContrastLE->setText(QStringLiteral("abc"));
    PressEnter(k->ContrastLE);
    // A rejected text neither reaches the camera nor changes the field's last applied value.
    EXPECT_EQ(k->ContrastLE->text(), QStringLiteral("64"));
    EXPECT_EQ(camera(contrast), 64);
}

TEST_F(CameraUi, NoCameraSaysWhereTheProgramLookedAndWhatToDo) {
    // An empty sysfs directory means no video device is listed, so no camera is found.
    QDir().mkpath(QString::fromStdString(sysfs_));
    Start();
    const QString hint = QStringLiteral("No camera found in ") + QString::fromStdString(sysfs_) +
                         QStringLiteral(
                             ": plug in a USB camera; if it is plugged in, check that your user may "
                             "open /dev/video* (group video)");
    // At start a line that the status bar of the window at its usual size
    // shows whole; Connect then gives the whole hint.
    const QString atStart = camui::NoCameraStatus(sysfs_);
    EXPECT_TRUE(atStart.startsWith(QStringLiteral("No camera found in ") + QString::fromStdString(sysfs_)));
    EXPECT_EQ(MainStatus(), atStart);
    // The width is measured with the usual sysfs path and must fit beside the readout label in the
    // status bar.
    EXPECT_LE(main->StstBar->fontMetrics().horizontalAdvance(camui::NoCameraStatus("/sys/class/video4linux")),
              main->StstBar->width() - main->readoutlab->width())
        << "cut in the status bar";
    // Clears the status bar and the recorded boxes, so the checks below see only what Connect
    // produces.
    main->StstBar->clearMessage();
    boxes.clear();
    k->connectmnClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, QStringLiteral("ORVEX Error"));
    EXPECT_EQ(boxes[0].second, hint);
    EXPECT_EQ(MainStatus(), hint);
    EXPECT_EQ(k->VideoInfoL->text(), QStringLiteral(" No camera found"));
    EXPECT_EQ(k->MVid1, nullptr);
}

// Each save of the camera window that fails shows its reason in the error
// box, over the camera window, and changes nothing: not the file, not the
// caption naming the current file, not the state the close question compares.
TEST_F(CameraUi, EverySaveOfTheCameraWindowThatFailsShowsWhy) {
    QDir().mkpath(QString::fromStdString(sysfs_));
    Start();
    // A plain file stands where a directory is needed, so any path below it cannot be created.
    const std::string blocked = home_ + "/not-a-folder";
    std::ofstream(blocked) << "x";
    const std::string folder = home_ + "/a-folder.cfg";
    QDir().mkpath(QString::fromStdString(folder));
    std::optional<QString> chosen;
    // The save dialog returns chosen, which stays empty until the "Save as" case sets a path.
    platform::SetSaveDialogHook([&](QFileDialog*) { return chosen; });
    // Answers any question box with Yes, so that a question does not stop a save before its write.
    answer = QMessageBox::Yes;
    // This text ends in "\n": only its start and the fixed ending are checked, and the reason
    // between them is not pinned down.
    const std::string cannotWrite = "Cannot write the configuration file\n" + blocked + "/c.cfg\n";
    const std::string isFolder =
        "Cannot write the configuration file\n" + folder + "\nIs a directory\nThe settings have not been saved.";
    struct Case {
        const char* how;
        std::string path;
        std::string expected;  // the whole text, or its start when it ends in "\n"
    };
    const Case cases[] = {
        {"Save current settings!", blocked + "/c.cfg", cannotWrite},
        {"Save current settings as...", blocked + "/c.cfg", cannotWrite},
        {"Save current settings as default!", blocked + "/c.cfg", cannotWrite},
        {"Save current settings!", folder, isFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.path);
        const QString caption = k->cursetmn->text();
        const QString status = MainStatus();
        // The file names are saved here and restored after each trigger, so each case starts from
        // the same state.
        const std::string current = kp::currentConfigFile, byDefault = kp::defaultConfigFile;
        boxes.clear();
        const QWidget* parent = nullptr;
        // Records the parent of the box as well, because the error box must appear over the camera
        // window k.
        platform::SetMessageHook([&](const platform::ShownMessage& m) {
            boxes.emplace_back(m.caption, m.text);
            parent = m.parent;
        });
        const std::string how = c.how;
        if (how == "Save current settings!") {
            kp::currentConfigFile = c.path;
            k->savecurconfig->trigger();
        } else if (how == "Save current settings as...") {
            chosen = QString::fromStdString(c.path);
            k->savesetasmn->trigger();
        } else {
            kp::defaultConfigFile = c.path;
            k->saveConfigmn->trigger();
        }
        kp::currentConfigFile = current;
        kp::defaultConfigFile = byDefault;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, QStringLiteral("ORVEX Error"));
        EXPECT_EQ(parent, k);
        const std::string text = boxes[0].second.toStdString();
        if (c.expected.back() == '\n') {
            EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
            const std::string end = "\nThe settings have not been saved.";
            // std::min keeps substr from being given a position past the end when the text is
            // shorter than the ending.
            EXPECT_EQ(text.substr(text.size() - std::min(end.size(), text.size())), end) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(k->cursetmn->text(), caption);
        EXPECT_EQ(MainStatus(), status) << "no \"Saved settings to\"";
        // No failing case may have overwritten the blocking file.
        EXPECT_EQ(ReadAll(blocked), "x");
    }
    platform::SetSaveDialogHook(nullptr);
}

TEST_F(CameraUi, SavesNameTheFileAndClosingAsksOnlyForUnsavedSettings) {
    StartConnected();
    const std::string file = home_ + "/.config/fernwick/orvex/Default.orvex";
    std::vector<QString> asked;
    QMessageBox::StandardButton reply = QMessageBox::No;
    platform::SetQuestionHook([&](const QString&, const QString& text, QMessageBox::StandardButton) {
        asked.push_back(text);
        return reply;
    });

    // As loaded: only the question whether to end a running capture.
    EXPECT_FALSE(main->SettingsChanged());
    // With nothing changed, only the terminate question is asked; the hook's No keeps the program
    // open.
    EXPECT_FALSE(main->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("Do you want to terminate application?"));

    k->savecurconfigClick();
    EXPECT_EQ(MainStatus(), QStringLiteral("Saved settings to ") + QString::fromStdString(file));
    EXPECT_FALSE(main->SettingsChanged());

    QLineEdit* top = k->topud->Associate();
    top->setText(QStringLiteral("300"));
    PressEnter(top);
    EXPECT_TRUE(main->SettingsChanged());
    asked.clear();
    reply = QMessageBox::Cancel;
    // Cancel on the unsaved-settings question keeps the window open and the capture running.
    EXPECT_FALSE(main->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("The settings differ from the configuration file\n") +
                                    QString::fromStdString(file)))
        << asked[0].toStdString();
    EXPECT_NE(k->MVid1, nullptr) << "Cancel keeps everything running";

    // A save that fails shows its error and keeps the program open.
    const std::string blocked = home_ + "/not-a-folder";
    std::ofstream(blocked) << "x";
    // Points the stored file at a path that cannot be written, so answering Save fails.
    main->NoteSettingsStored(blocked + "/c.cfg");
    top->setText(QStringLiteral("301"));
    PressEnter(top);
    boxes.clear();
    reply = QMessageBox::Save;
    EXPECT_FALSE(main->close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, QStringLiteral("ORVEX Error"));
    // The failed save shows its error box and the window stays open.
    EXPECT_TRUE(main->isVisible());

    main->NoteSettingsStored(file);
    top->setText(QStringLiteral("302"));
    PressEnter(top);
    // Back on the real file, Save writes the changed top of 302 and lets the close go through,
    // which also frees MVid1.
    EXPECT_TRUE(main->close());
    EXPECT_NE(ReadAll(file).find("Top=302\n"), std::string::npos);
    EXPECT_EQ(k->MVid1, nullptr) << "closing frees the capture component";
}

TEST_F(CameraUi, DiscardingChangedSettingsClosesWithoutWriting) {
    StartConnected();
    const std::string file = home_ + "/.config/fernwick/orvex/Default.orvex";
    const std::string before = ReadAll(file);
    platform::SetQuestionHook(
        [](const QString&, const QString&, QMessageBox::StandardButton) { return QMessageBox::Discard; });
    k->ContrastLE->setText(QStringLiteral("20"));
    LeaveField(k->ContrastLE);
    EXPECT_TRUE(main->SettingsChanged());
    // Discard closes without writing; the file matches its contents from before the change.
    EXPECT_TRUE(main->close());
    EXPECT_EQ(ReadAll(file), before);
}

}  // namespace
