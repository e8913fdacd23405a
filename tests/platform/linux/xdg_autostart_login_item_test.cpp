/*
 * Checks launch at login as one desktop entry file: where its directory comes from, what is
 * written, and how an existing file is read back as a status. Most tests build an
 * XdgAutostartLoginItem from the fixture's options, call it, then look at the disk as well, so a
 * status that disagrees with the file shows up. Entries are placed under a temporary directory;
 * ScopedEnv restores the variables that the environment test changes. The last test drives the
 * same kind of item through the zarqo functions, once it is installed in the platform.
 */
#include "platform/linux/xdg_autostart_login_item.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "../../support/file_text.hpp"
#include "../../support/installed_platform.hpp"
#include "../../support/temp_dir.hpp"
#include "zarqo/launch_at_login.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

using corvane::testing::read_file_text;
using corvane::testing::write_file_text;

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope, which differs from setting it to an empty
  // string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the variable changes, since the pointer getenv returns may no
    // longer hold the old value after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The pointer is kept, not the text, so the name must outlive this object; string literals do.
  const char* name_;
  // Empty when the variable was not set before, in which case the destructor unsets it again.
  std::optional<std::string> old_;
};

class XdgAutostart : public ::testing::Test {
 protected:
  // Names directories that do not exist yet: the first registration has to make both "config" and
  // "autostart".
  XdgAutostartOptions options(const fs::path& exe = "/opt/Corvane/bin/Corvane") {
    return {tmp_ / "config" / "autostart", "sh.zarqo.velloth.desktop", exe};
  }
  // Has to stay in step with the directory and entry name that options() gives, or the checks
  // would look at another file.
  fs::path entry() const { return tmp_ / "config" / "autostart" / "sh.zarqo.velloth.desktop"; }
  // The login item is installed platform-wide, while its paths lie under this test's tmp_, so it
  // is taken out before the next test.
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::login_item, nullptr);
  }

  corvane::testing::TempDir tmp_;
};

TEST_F(XdgAutostart, OptionsComeFromTheEnvironment) {
  std::string config = (tmp_ / "cfg").string();
  std::string home = (tmp_ / "home").string();
  {
    ScopedEnv a("XDG_CONFIG_HOME", config.c_str());
    ScopedEnv b("HOME", home.c_str());
    auto o = xdg_autostart_options_from_environment();
    EXPECT_EQ(o.autostart_dir, tmp_ / "cfg" / "autostart");
    EXPECT_EQ(o.entry_name, "sh.zarqo.velloth.desktop");
    // The link /proc/self/exe leads to the running program, here the test binary itself.
    EXPECT_EQ(o.executable, fs::read_symlink("/proc/self/exe"));
  }
  {
    // A relative XDG_CONFIG_HOME is ignored.
    ScopedEnv a("XDG_CONFIG_HOME", "relative/cfg");
    ScopedEnv b("HOME", home.c_str());
    EXPECT_EQ(xdg_autostart_options_from_environment().autostart_dir,
              tmp_ / "home" / ".config" / "autostart");
  }
  {
    // With neither variable there is no place for an entry: the directory stays empty, and the
    // item built from it reports not_found and refuses to register or unregister.
    ScopedEnv a("XDG_CONFIG_HOME", nullptr);
    ScopedEnv b("HOME", nullptr);
    auto o = xdg_autostart_options_from_environment();
    EXPECT_TRUE(o.autostart_dir.empty());
    XdgAutostartLoginItem item(o);
    EXPECT_EQ(item.status(), LoginItemStatus::not_found);
    EXPECT_FALSE(item.register_item());
    EXPECT_FALSE(item.unregister_item());
  }
}

TEST_F(XdgAutostart, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  XdgAutostartLoginItem item(options());
  EXPECT_EQ(item.status(), LoginItemStatus::not_registered);
  ASSERT_TRUE(item.register_item());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  EXPECT_EQ(read_file_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Corvane\n"
            "Exec=\"/opt/Corvane/bin/Corvane\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The missing directories were made private, and no temporary file is left behind.
  struct stat st {};
  ASSERT_EQ(::stat(entry().parent_path().c_str(), &st), 0);
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((tmp_ / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()),
            1);

  // Registering again replaces the entry in place.
  ASSERT_TRUE(item.register_item());
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()),
            1);

  ASSERT_TRUE(item.unregister_item());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(item.status(), LoginItemStatus::not_registered);
  // Unregistering with no entry present succeeds too, so a caller may repeat it.
  EXPECT_TRUE(item.unregister_item());
}

TEST_F(XdgAutostart, ExecQuotesThePath) {
  // Escaping applies twice, once for the quoted argument and once for the string value: the quote,
  // $ and backtick each get two backslashes in front, and the single backslash becomes four. The %
  // is doubled so that it does not start a field code.
  EXPECT_NE(xdg_autostart_entry_text("/a b/c\"d$e`f\\g%h")
                .find("Exec=\"/a b/c\\\\\"d\\\\$e\\\\`f\\\\\\\\g%%h\"\n"),
            std::string::npos);
  // A line break in the path would start a second Exec line, so the whole text comes back empty.
  // The tab below is refused as well, and registration then fails without creating a file.
  EXPECT_EQ(xdg_autostart_entry_text("/bin/evil\nExec=/bin/sh"), "");
  XdgAutostartLoginItem item(options("/bin/tab\there"));
  EXPECT_FALSE(item.register_item());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(XdgAutostart, EntriesTheDesktopSwitchedOffNeedApproval) {
  XdgAutostartLoginItem item(options());
  fs::create_directories(entry().parent_path());
  // Either key can switch an entry off, with Windows line ends and spaces around the equals sign
  // accepted. A key counts only inside the [Desktop Entry] group and not in a comment line, so the
  // last two texts stay enabled.
  struct Case {
    std::string text;
    LoginItemStatus want;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::requires_approval},
      {"[Desktop Entry]\r\nX-GNOME-Autostart-enabled = false\r\n",
       LoginItemStatus::requires_approval},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
      {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", LoginItemStatus::enabled},
      {"# Hidden=true\n[Desktop Entry]\n", LoginItemStatus::enabled},
  };
  for (const auto& c : cases) {
    write_file_text(entry(), c.text);
    EXPECT_EQ(item.status(), c.want) << c.text;
  }
  // Registering writes our own enabled entry over it.
  write_file_text(entry(), "[Desktop Entry]\nHidden=true\n");
  ASSERT_TRUE(item.register_item());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostart, SomethingElseAtTheEntryIsNotFollowed) {
  XdgAutostartLoginItem item(options());
  fs::create_directories(entry().parent_path());
  write_file_text(tmp_ / "target", "[Desktop Entry]\nExec=/other\n");
  fs::create_symlink(tmp_ / "target", entry());
  // The target is itself a well-formed entry, so an enabled status here would mean that the link
  // had been followed.
  EXPECT_EQ(item.status(), LoginItemStatus::not_found);
  // Registering replaces the link itself; its target is untouched.
  ASSERT_TRUE(item.register_item());
  EXPECT_FALSE(fs::is_symlink(entry()));
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  EXPECT_EQ(read_file_text(tmp_ / "target"), "[Desktop Entry]\nExec=/other\n");

  // A directory at the entry's path can be neither replaced nor removed: both calls fail and leave
  // it as it was.
  fs::remove(entry());
  fs::create_directory(entry());
  EXPECT_EQ(item.status(), LoginItemStatus::not_found);
  EXPECT_FALSE(item.register_item());
  EXPECT_FALSE(item.unregister_item());
  EXPECT_TRUE(fs::is_directory(entry()));
}

TEST_F(XdgAutostart, TheLoginItemFunctionsDriveTheEntry) {
  corvane::testing::use_facility(&platform::Platform::login_item,
                                 std::make_shared<XdgAutostartLoginItem>(options()));
  EXPECT_EQ(zarqo_launch_at_login_enabled(), ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED);
  EXPECT_EQ(zarqo_set_launch_at_login(true), ZARQO_LAUNCH_AT_LOGIN_SET);
  EXPECT_TRUE(fs::is_regular_file(entry()));
  EXPECT_EQ(zarqo_launch_at_login_enabled(), ZARQO_LAUNCH_AT_LOGIN_ENABLED);
  EXPECT_EQ(zarqo_set_launch_at_login(false), ZARQO_LAUNCH_AT_LOGIN_SET);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(zarqo_launch_at_login_enabled(), ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED);
}

}  // namespace
}  // namespace corvane::platform
