/*
 * Checks the shape of the user interface classes at compile time and drives a small recording
 * front end through the base interface at run time.
 */
#include <gtest/gtest.h>

#include "harness/ruzuvor_ui.h"

#include <memory>
#include <string>
#include <type_traits>

namespace {

static_assert(std::is_abstract<RUzuvorUIInterface>::value, "the interface only declares");
static_assert(std::is_abstract<RUzuvorConsoleUI>::value, "the console front end implements nothing yet");
static_assert(std::is_base_of<RUzuvorUIInterface, RUzuvorConsoleUI>::value, "");
// A pointer to the interface therefore cannot hold an RUzuvorFLTKUI; code written against the
// interface does not accept it.
static_assert(!std::is_base_of<RUzuvorUIInterface, RUzuvorFLTKUI>::value, "the window front end stands apart");
static_assert(std::has_virtual_destructor<RUzuvorFLTKUI>::value, "");

// A console front end that records what it is asked, as a tool would drive one.
class RecordingUI : public RUzuvorConsoleUI {
public:
    // The log is borrowed, not owned, and the destructor still writes to it, so the string must
    // outlive the object.
    explicit RecordingUI(std::string* log) : log_(log) {}
    ~RecordingUI() override { *log_ += "destroyed"; }
    void ShowMessage(const char* text) override { *log_ += std::string(text) + ";"; }
    // The fraction is cut to a whole percentage: 0.5 is logged as "50%;".
    void ReportProgress(double fraction) override { *log_ += std::to_string(int(fraction * 100)) + "%;"; }
    bool AskForFile(const char*, std::string* path) override {
        *path = "in.png";
        return true;
    }

private:
    std::string* log_;
};

TEST(HarnessUserInterface, FrontEndIsDrivenAndDestroyedThroughTheInterface) {
    std::string log;
    std::unique_ptr<RUzuvorUIInterface> ui(new RecordingUI(&log));
    std::string path;
    ASSERT_TRUE(ui->AskForFile("Image:", &path));
    EXPECT_EQ(path, "in.png");
    ui->ShowMessage("loading");
    ui->ReportProgress(0.5);
    // Destroying through the base pointer reaches the derived destructor only if the interface's
    // own is virtual; the final "destroyed" in the log proves it.
    ui.reset();
    EXPECT_EQ(log, "loading;50%;destroyed");
}

}  // namespace
