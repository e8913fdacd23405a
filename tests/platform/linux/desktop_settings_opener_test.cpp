#include "platform/linux/desktop_settings_opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/file_text.hpp"
#include "../../support/run_command.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file_text;
using corvane::testing::write_file_text;

// Read once by GLib: set before anything of it runs. The memory backend keeps the settings this
// test turns on out of the user's own.
[[maybe_unused]] const bool kEnvironment = [] {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "Corvane-Test", 1);
  return true;
}();

constexpr const char* kInterfaceSchema = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="toolkit-accessibility" type="b"><default>false</default></key>
  </schema>
</schemalist>
)";
constexpr const char* kInterfaceSchemaWithoutTheKey = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" type="s"><default>'default'</default></key>
  </schema>
</schemalist>
)";

class DesktopSettingsOpenerTest : public ::testing::Test {
 protected:
  // A sound settings program that writes its arguments and whether it ignores SIGPIPE.
  fs::path write_program(const std::string& name) {
    fs::path program = tmp_ / name;
    write_file_text(program,
                    "#!/bin/sh\n"
                    "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                    "if [ $(( 0x$ign & 0x1000 )) -ne 0 ]; then p=ignored; else "
                    "p=default; fi\n"
                    "printf '%s %s %s\\n' \"$0\" \"$#\" \"$p\" > \"$0.started.tmp\"\n"
                    "mv \"$0.started.tmp\" \"$0.started\"\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  void write_entry(const fs::path& data_dir, const std::string& id, const std::string& exec,
                   const std::string& extra = "") {
    fs::create_directories(data_dir / "applications");
    write_file_text(data_dir / "applications" / id, "[Desktop Entry]\nType=Application\nName=" +
                                                        id + "\nExec=" + exec + "\n" + extra);
  }

  fs::path compile_schema(const std::string& name, const char* schema) {
    fs::path dir = tmp_ / name;
    fs::create_directories(dir);
    write_file_text(dir / "org.gnome.desktop.interface.gschema.xml", schema);
    EXPECT_EQ(corvane::testing::run_command("glib-compile-schemas '" + dir.string() +
                                            "' 2>&1 && echo compiled"),
              "compiled");
    return dir;
  }

  // The started program's report, once it is there.
  std::optional<std::string> started(const fs::path& program) {
    const fs::path report = program.string() + ".started";
    for (auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      if (fs::exists(report)) return read_file_text(report);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  corvane::testing::TempDir tmp_;
};

TEST_F(DesktopSettingsOpenerTest, SoundSettingsStartFromTheFirstUsableEntryOrAnswerNothingToOpen) {
  const fs::path home = tmp_ / "home-data";
  const fs::path system = tmp_ / "system-data";
  const fs::path gnome = write_program("gnome-panel");
  const fs::path pavucontrol = write_program("pavucontrol");
  const fs::path user_pavucontrol = write_program("user-pavucontrol");
  struct Case {
    const char* what;
    std::function<void()> entries;
    std::optional<fs::path> program;  // none: nothing to open
  } cases[] = {
      {"no entries at all", [] {}, std::nullopt},
      {"an entry of another kind only",
       [&] { write_entry(system, "org.example.Editor.desktop", pavucontrol.string()); },
       std::nullopt},
      {"an entry whose program is missing",
       [&] { write_entry(system, "pavucontrol.desktop", (tmp_ / "missing").string()); },
       std::nullopt},
      {"an entry whose TryExec program is missing",
       [&] {
         write_entry(system, "pavucontrol.desktop", pavucontrol.string(),
                     "TryExec=" + (tmp_ / "missing").string() + "\n");
       },
       std::nullopt},
      {"a hidden entry",
       [&] { write_entry(system, "pavucontrol.desktop", pavucontrol.string(), "Hidden=true\n"); },
       std::nullopt},
      {"an entry present",
       [&] { write_entry(system, "pavucontrol.desktop", pavucontrol.string()); }, pavucontrol},
      {"the desktop's own panel before the mixer",
       [&] {
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(system, "gnome-sound-panel.desktop", gnome.string() + " sound");
       },
       gnome},
      {"a panel meant for another desktop is passed over",
       [&] {
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(system, "gnome-sound-panel.desktop", gnome.string(), "OnlyShowIn=GNOME;\n");
       },
       pavucontrol},
      {"the user's own entry hides the system's",
       [&] {
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(home, "pavucontrol.desktop", user_pavucontrol.string());
       },
       user_pavucontrol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::remove_all(system);
    for (const fs::path& program : {gnome, pavucontrol, user_pavucontrol}) {
      fs::remove(program.string() + ".started");
    }
    c.entries();
    DesktopSettingsOpener opener(DesktopSettingsPlaces{{home, system}, {}});
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto opened = opener.open_settings(SettingsPane::sound);
    std::signal(SIGPIPE, old_pipe);
    if (!c.program) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), SettingsFailure::nothing_to_open);
      continue;
    }
    ASSERT_TRUE(opened);
    auto report = started(*c.program);
    ASSERT_TRUE(report) << c.program->string() << " never started";
    // Started as the entry says, with SIGPIPE at its default although this process may ignore
    // it (the application does).
    const std::string arguments = *c.program == gnome ? "1" : "0";
    EXPECT_EQ(*report, c.program->string() + " " + arguments + " default\n");
  }
}

TEST_F(DesktopSettingsOpenerTest, AccessibilityTurnsOnTheToolkitSettingWhereItsSchemaExists) {
  const fs::path with_key = compile_schema("with-key", kInterfaceSchema);
  const fs::path without_key = compile_schema("without-key", kInterfaceSchemaWithoutTheKey);
  const fs::path data = tmp_ / "data";
  fs::create_directories(data / "glib-2.0");
  struct Case {
    const char* what;
    DesktopSettingsPlaces places;
    bool turned_on;
  } cases[] = {
      {"no schema anywhere", {{data}, {}}, false},
      {"the schema without the key", {{data}, {without_key}}, false},
      {"the schema in GSETTINGS_SCHEMA_DIR", {{data}, {with_key}}, true},
      {"the schema before one without the key", {{data}, {with_key, without_key}}, true},
      {"the schema under a data directory", {{tmp_ / "none", tmp_ / "linked"}, {}}, true},
  };
  fs::create_directories(tmp_ / "linked" / "glib-2.0");
  fs::create_directory_symlink(with_key, tmp_ / "linked" / "glib-2.0" / "schemas");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = DesktopSettingsOpener(c.places).open_settings(SettingsPane::accessibility);
    if (!c.turned_on) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), SettingsFailure::nothing_to_open);
      continue;
    }
    ASSERT_TRUE(opened);
    // Read back through a source of the schema alone.
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(with_key.c_str(), nullptr, TRUE, nullptr);
    ASSERT_NE(source, nullptr);
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", FALSE);
    ASSERT_NE(schema, nullptr);
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    EXPECT_TRUE(g_settings_get_boolean(settings, "toolkit-accessibility"));
    g_settings_reset(settings, "toolkit-accessibility");
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    g_settings_schema_source_unref(source);
  }
}

TEST_F(DesktopSettingsOpenerTest, KeyboardAccessHasNothingToOpen) {
  write_entry(tmp_.path(), "pavucontrol.desktop", write_program("pavucontrol").string());
  auto opened = DesktopSettingsOpener(DesktopSettingsPlaces{{tmp_.path()}, {}})
                    .open_settings(SettingsPane::input_monitoring);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), SettingsFailure::nothing_to_open);
}

TEST_F(DesktopSettingsOpenerTest, ThePlacesComeFromTheEnvironment) {
  struct Variable {
    const char* name;
    std::optional<std::string> before;
  } variables[] = {
      {"XDG_DATA_HOME", {}}, {"XDG_DATA_DIRS", {}}, {"GSETTINGS_SCHEMA_DIR", {}}, {"HOME", {}}};
  for (auto& v : variables) {
    if (const char* value = std::getenv(v.name)) v.before = value;
  }
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  ::setenv("XDG_DATA_DIRS", "/one:relative:/two", 1);
  ::setenv("GSETTINGS_SCHEMA_DIR", "/schemas", 1);
  auto places = desktop_settings_places_from_environment();
  EXPECT_EQ(places.data_dirs, (std::vector<fs::path>{"/data/home", "/one", "/two"}));
  EXPECT_EQ(places.schema_dirs, std::vector<fs::path>{"/schemas"});
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("GSETTINGS_SCHEMA_DIR");
  places = desktop_settings_places_from_environment();
  EXPECT_EQ(places.data_dirs, (std::vector<fs::path>{"/home/someone/.local/share",
                                                     "/usr/local/share", "/usr/share"}));
  EXPECT_TRUE(places.schema_dirs.empty());
  for (const auto& v : variables) {
    if (v.before) {
      ::setenv(v.name, v.before->c_str(), 1);
    } else {
      ::unsetenv(v.name);
    }
  }
}

}  // namespace
}  // namespace corvane::platform
