// Loading a dialog library: its start-up runs once with the instance, its string table and
// dialogs are registered, and dialogs without a class run on procedures found by ordinal.
#include "dialogs/host/loader.h"
#include "dialogs/host/globvar.h"
#include "host_fixture.h"

namespace vl40::host::test {
namespace {

class LoaderTest : public HostTest {
 protected:
  void TearDown() override {
    // The library's tables go with it: forget them before it is unloaded.
    ClearDEResources();
    RegisterDEDialogResources(kTestDialogs);
    UnloadDialogLibrary(library);
    EXPECT_EQ(library.module, nullptr);
    HostTest::TearDown();
  }

  LoadedDialogLibrary library;
};

TEST_F(LoaderTest, StartupRegistersAndOrdinalsRunTheDialog) {
  ResetAppBar();
  library = LoadDialogLibrary(VL40_TEST_DIALOG_LIBRARY);
  ASSERT_NE(library.module, nullptr) << library.error;
  EXPECT_EQ(library.startupResult, 1);
  EXPECT_EQ(AppBarInitCount(), 1);
  EXPECT_STREQ(GetResourceString(1023, library.instance), "+++");
  EXPECT_NE(DialogOrdinal(library, 1008), nullptr);
  EXPECT_EQ(DialogOrdinal(library, 4242), nullptr);

  char value[71] = "old";
  SetDEModalDriver([](HWND dialog) {
    EXPECT_EQ(DEGetControlText(dialog, 1413), "old");
    DETypeText(dialog, 1413, "new text");
    return DEClick(dialog, kIdOk);
  });
  EXPECT_EQ(
      CreateDEDialog(0, kDEKindModalChild, 3210, reinterpret_cast<LPARAM>(value), -1, nullptr), 1);
  EXPECT_STREQ(value, "new text");
}

TEST_F(LoaderTest, MissingFileOrExportsFailWithTheReason) {
  library = LoadDialogLibrary("/nonexistent/libvl40dialog.so");
  EXPECT_EQ(library.module, nullptr);
  EXPECT_FALSE(library.error.empty());
  library = LoadDialogLibrary("libm.so.6");  // loads, but is no dialog library
  EXPECT_EQ(library.module, nullptr);
  EXPECT_NE(library.error.find("vl40Dialog"), std::string::npos) << library.error;
}

}  // namespace
}  // namespace vl40::host::test
