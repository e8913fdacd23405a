/*
 * Runs the settings opener against made-up desktops: entry files, compiled GSettings schemas and
 * shell scripts in a temporary directory, and a message bus of the test's own. Tests that open a
 * pane put those paths into a DesktopSettingsPlaces, check the answer, and in several cases also
 * look for an effect outside the opener, such as a report file, the settings keyfile or a
 * service's activation count. Started programs run on their own, so their files are polled for.
 * The environment is set while globals are initialised, before GLib can read it.
 */
#include "platform/linux/desktop_settings_opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/file_text.hpp"
#include "../../support/run_command.hpp"
#include "../../support/temp_dir.hpp"
#include "base/child_process.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file_text;
using corvane::testing::write_file_text;

// Read once by GLib: set before anything of it runs. The memory backend keeps the settings this
// test turns on out of the user's own (the tests that turn one on give a store of their own);
// without a session bus of its own GLib starts entries from their Exec lines, as the opener does
// where the session has no bus.
[[maybe_unused]] const bool kEnvironment = [] {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "Corvane-Test", 1);
  // The value itself is not used; the initialiser runs for its side effects, before main and so
  // before a test can call into GLib.
  return true;
}();

// The key defaults to false, so a true found in the store later must have been written by the
// opener.
constexpr const char* kInterfaceSchema = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="toolkit-accessibility" type="b"><default>false</default></key>
  </schema>
</schemalist>
)";
// The same schema id, but without the key. GLib aborts a process that reads or writes a key its
// schema lacks, so this case fails loudly if the opener does not look for the key first.
constexpr const char* kInterfaceSchemaWithoutTheKey = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" type="s"><default>'default'</default></key>
  </schema>
</schemalist>
)";

// Fills in the search directories only. Tests that need a keyfile, a start window or a bus address
// set those fields on the result.
DesktopSettingsPlaces places_of(std::vector<fs::path> data_dirs,
                                std::vector<fs::path> schema_dirs = {}) {
  DesktopSettingsPlaces places;
  places.data_dirs = std::move(data_dirs);
  places.schema_dirs = std::move(schema_dirs);
  return places;
}

// A session bus of the test's own: a dbus-daemon with no services, ended with the object.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir) : socket_(dir / "bus") {
    const fs::path config = dir / "bus.conf";
    // The policy lets a client own any name; without that rule the bus would refuse the name that
    // ApplicationService requests. No service directory is listed, so the bus cannot start
    // anything by name, and a name that nobody owns stays unanswered.
    write_file_text(config,
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                    "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:path=" +
                        socket_.string() +
                        "</listen><policy context=\"default\"><allow "
                        "send_destination=\"*\" eavesdrop=\"true\"/><allow "
                        "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // With --nofork the daemon stays the spawned child, so pid_ is the process that the destructor
    // has to end. Its standard error is inherited, which puts its complaints into the test's
    // output.
    auto pid = process::spawn_program("/usr/bin/dbus-daemon",
                                      {"--config-file=" + config.string(), "--nofork"},
                                      {process::Stream::null_device(),
                                       process::Stream::null_device(), process::Stream::inherit()});
    if (pid) pid_ = *pid;
  }
  ~PrivateBus() {
    // pid_ stays -1 when the spawn failed, and kill with -1 would signal every process the user
    // may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    (void)process::wait_for_exit(pid_);
  }
  // A copy would signal and wait for the same process a second time.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // A pid alone does not mean that the bus can be reached: the daemon creates its socket some time
  // after it starts, so this waits for the file.
  bool ready() const {
    return pid_ > 0 && corvane::testing::eventually([&] { return fs::exists(socket_); });
  }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

// Opens a connection of its own instead of GLib's shared session bus, whose address is set to a
// path that does not exist. The message bus flag makes GLib say Hello, without which the bus
// accepts no further calls. Errors are dropped, so the result is null on failure; otherwise the
// caller owns it.
GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A running application on the bus that answers org.freedesktop.Application.Activate, served on a
// thread of its own.
class ApplicationService {
 public:
  // Blocks until the service thread reports whether it owns the name, so serving() is settled once
  // construction ends and the test can open the entry straight away.
  ApplicationService(const std::string& address, const std::string& name, const std::string& path)
      : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<bool> owned;
    std::future<bool> answer = owned.get_future();
    thread_ = std::thread([this, address, name, path, owned = std::move(owned)]() mutable {
      // Must come before the connection and the registration: GDBus delivers method calls to the
      // context that was the thread's default when the object was registered. Otherwise they would
      // go to the global context, which nothing runs here.
      g_main_context_push_thread_default(context_);
      GDBusConnection* bus = connect_to(address);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.Application'><method name='Activate'>"
          "<arg type='a{sv}' name='platform_data' direction='in'/></method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer self) {
            ++static_cast<ApplicationService*>(self)->activations;
            // The caller waits for this reply; Activate returns no values, hence the null.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      // The object is registered before the name is requested, so whoever finds the name owned
      // also finds the object.
      bool ok = bus && node &&
                g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable,
                                                  this, nullptr, nullptr) != 0;
      if (ok) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // Stays 0 when the call gave no reply, which then counts as not owning the name.
        guint32 result = 0;
        if (reply) g_variant_get(reply, "(u)", &result);
        if (reply) g_variant_unref(reply);
        ok = result == 1;  // the primary owner
      }
      // Set on success and on failure alike, since the constructor waits for it. The loop runs
      // only when there is something to serve.
      owned.set_value(ok);
      if (ok) g_main_loop_run(loop_);
      if (node) g_dbus_node_info_unref(node);
      if (bus) g_object_unref(bus);
      g_main_context_pop_thread_default(context_);
    });
    serving_ = answer.get();
  }
  ~ApplicationService() {
    g_main_loop_quit(loop_);
    thread_.join();
    // Released only after the join, because the thread uses the loop and its context until it
    // ends.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // The thread and the registered object hold this object's address, so it must stay where it was
  // built.
  ApplicationService(const ApplicationService&) = delete;
  ApplicationService& operator=(const ApplicationService&) = delete;

  bool serving() const { return serving_; }
  // Counted on the service thread and read by the test, hence atomic.
  std::atomic<int> activations{0};

 private:
  // Declared before loop_, which is initialised from it; members are initialised in the order of
  // their declaration.
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  bool serving_ = false;
};

// Gives each test an empty temporary directory and helpers that fill it. GoogleTest builds a new
// fixture for each test, so no program, entry or report carries over to the next one.
class DesktopSettingsOpenerTest : public ::testing::Test {
 protected:
  // A sound settings program that writes its arguments and whether it ignores SIGPIPE.
  fs::path write_program(const std::string& name) {
    fs::path program = tmp_ / name;
    // SigIgn in /proc is a hexadecimal mask in which signal n is bit n - 1: SIGPIPE is 13, so bit
    // 12, which is 0x1000. The report holds the program's path, its argument count and that state.
    // It is written under another name and then moved into place, so a reader never finds half a
    // line.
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

  // The extra text lands at the end of the [Desktop Entry] group, so it must be whole lines, each
  // with its newline.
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
    // The echo runs only if the compiler succeeds, and its messages are captured too, so a warning
    // also breaks the comparison. This is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_EQ(corvane::testing::run_command("glib-compile-schemas '" + dir.string() +
                                            "' 2>&1 && echo compiled"),
              "compiled");
    return dir;
  }

  // The started program's report, once it is there.
  std::optional<std::string> started(const fs::path& program) {
    const fs::path report = program.string() + ".started";
    // The opener may answer before the program has written its report, so this looks every 20 ms
    // until the patience runs out. It then returns nothing, and the caller can say which program
    // was missing.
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
    // Runs after both data directories were emptied, so a case sees only the entries it writes
    // itself.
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
         // Exec names a program that exists, so only TryExec can rule this entry out.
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
         // Both entries are usable, so the order of preference decides. The panel's extra argument
         // is checked in the report below.
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(system, "gnome-sound-panel.desktop", gnome.string() + " sound");
       },
       gnome},
      {"a panel meant for another desktop is passed over",
       [&] {
         // The environment names the desktop Corvane-Test, which OnlyShowIn=GNOME does not
         // include, so the mixer is next.
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(system, "gnome-sound-panel.desktop", gnome.string(), "OnlyShowIn=GNOME;\n");
       },
       pavucontrol},
      {"the user's own entry hides the system's",
       [&] {
         // Both files have the same id; home comes before system in the data directories, so its
         // entry wins.
         write_entry(system, "pavucontrol.desktop", pavucontrol.string());
         write_entry(home, "pavucontrol.desktop", user_pavucontrol.string());
       },
       user_pavucontrol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::remove_all(system);
    // A report left by an earlier case would pass for a start in this one.
    for (const fs::path& program : {gnome, pavucontrol, user_pavucontrol}) {
      fs::remove(program.string() + ".started");
    }
    c.entries();
    DesktopSettingsOpener opener(places_of({home, system}, {}));
    // An ignored signal stays ignored across exec, so without a reset by the opener the program
    // would report it as ignored. The old handler comes back right after the call, so it does not
    // leak into the checks or later cases.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto opened = opener.open_settings(SettingsPane::sound);
    std::signal(SIGPIPE, old_pipe);
    if (!c.program) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().failure, SettingsFailure::nothing_to_open);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(*opened, SettingsOpened::window);
    auto report = started(*c.program);
    ASSERT_TRUE(report) << c.program->string() << " never started";
    // Started as the entry says, with SIGPIPE at its default although this process may ignore
    // it (the application does).
    const std::string arguments = *c.program == gnome ? "1" : "0";
    // For the panel the line is its path followed by "1 default", for either mixer "0 default".
    EXPECT_EQ(*report, c.program->string() + " " + arguments + " default\n");
  }
}

TEST_F(DesktopSettingsOpenerTest, AccessibilityTurnsOnTheToolkitSettingWhereItsSchemaExists) {
  const fs::path with_key = compile_schema("with-key", kInterfaceSchema);
  const fs::path without_key = compile_schema("without-key", kInterfaceSchemaWithoutTheKey);
  const fs::path data = tmp_ / "data";
  const fs::path store = tmp_ / "settings.keyfile";
  // This directory exists but holds no schemas folder, so the first case meets a data directory
  // with nothing to find.
  fs::create_directories(data / "glib-2.0");
  struct Case {
    const char* what;
    std::vector<fs::path> data_dirs;
    // The order counts: both schemas have the same id, and in the fourth case the one with the key
    // is listed first and must be the one used.
    std::vector<fs::path> schema_dirs;
    bool turned_on;
  } cases[] = {
      {"no schema anywhere", {data}, {}, false},
      {"the schema without the key", {data}, {without_key}, false},
      {"the schema in GSETTINGS_SCHEMA_DIR", {data}, {with_key}, true},
      {"the schema before one without the key", {data}, {with_key, without_key}, true},
      {"the schema under a data directory", {tmp_ / "none", tmp_ / "linked"}, {}, true},
  };
  // Under a data directory schemas are looked for in glib-2.0/schemas, so the link puts the
  // compiled schema there. The last case lists a directory that does not exist before this one,
  // and the search has to go on past it.
  fs::create_directories(tmp_ / "linked" / "glib-2.0");
  fs::create_directory_symlink(with_key, tmp_ / "linked" / "glib-2.0" / "schemas");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise a true stored by an earlier case would satisfy the check below.
    fs::remove(store);
    DesktopSettingsPlaces places = places_of(c.data_dirs, c.schema_dirs);
    // Puts a file in place of the memory backend, so there is something to read the setting back
    // from.
    places.settings_keyfile = store;
    auto opened = DesktopSettingsOpener(places).open_settings(SettingsPane::accessibility);
    if (!c.turned_on) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().failure, SettingsFailure::nothing_to_open);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(*opened, SettingsOpened::setting_turned_on) << "a setting, not a window";
    // Read back from the store, as another program reads it.
    EXPECT_NE(read_file_text(store).find("toolkit-accessibility=true"), std::string::npos)
        << read_file_text(store);
  }
}

// GLib's memory store (where the desktop's own is missing) keeps the setting in this process
// only: nobody else sees it, so it is not turned on.
TEST_F(DesktopSettingsOpenerTest, ASettingNoOtherProgramSeesIsNotTurnedOn) {
  // No keyfile is set here, so the memory backend from the environment applies.
  const fs::path with_key = compile_schema("with-key", kInterfaceSchema);
  auto opened = DesktopSettingsOpener(places_of({tmp_.path()}, {with_key}))
                    .open_settings(SettingsPane::accessibility);
  ASSERT_FALSE(opened) << "the memory store counted as turned on";
  // The schema and its key were found, so this is a failure and not nothing_to_open.
  EXPECT_EQ(opened.error().failure, SettingsFailure::failed);
  EXPECT_NE(opened.error().reason.find("GMemorySettingsBackend"), std::string::npos)
      << opened.error().reason;
}

// A program that ends with an error at once opened nothing; one that keeps running (or ends
// well) did.
TEST_F(DesktopSettingsOpenerTest, AStartedProgramCountsOnlyWhenItDoesNotFailAtOnce) {
  const fs::path system = tmp_ / "system-data";
  const fs::path pid_file = tmp_ / "running.pid";
  const fs::path lasting = tmp_ / "lasting";
  // The shell writes its own pid and then becomes sleep through exec, so the pid in the file stays
  // that of the lasting program.
  write_file_text(lasting, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  fs::permissions(lasting, fs::perms::owner_all);
  const fs::path killed = tmp_ / "killed";
  // Kills itself, so it ends by a signal and has no exit status.
  write_file_text(killed, "#!/bin/sh\nkill -9 $$\n");
  fs::permissions(killed, fs::perms::owner_all);
  // The lasting program ends with the test, whichever way the test ends.
  struct EndLasting {
    fs::path pid_file;
    ~EndLasting() {
      // The shell creates the file empty before it writes the pid. Only the final newline shows
      // that the number is complete; parsing an empty file would throw, here inside a destructor.
      if (fs::exists(pid_file) && read_file_text(pid_file).ends_with("\n")) {
        ::kill(std::stoi(read_file_text(pid_file)), SIGKILL);
      }
    }
  } end_lasting{pid_file};
  struct Case {
    const char* what;
    std::string exec;
    // Programs that end at once get a long window, so a slow machine does not let a failure pass
    // for a program still running. The lasting one has to outlive its window, so that is kept to
    // 200 ms.
    std::chrono::milliseconds window;
    const char* failure;  // nullptr: opened
  } cases[] = {
      {"Exec=false", "false", std::chrono::seconds(60), "ended at once with status 1"},
      {"ended by a signal", killed.string(), std::chrono::seconds(60), "ended at once by a signal"},
      {"ended well", "true", std::chrono::seconds(60), nullptr},
      {"still running after the window", lasting.string(), std::chrono::milliseconds(200), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(system);
    write_entry(system, "pavucontrol.desktop", c.exec);
    DesktopSettingsPlaces places = places_of({system});
    places.start_window = c.window;
    auto opened = DesktopSettingsOpener(places).open_settings(SettingsPane::sound);
    if (c.failure) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().failure, SettingsFailure::failed);
      // The reason must tell an exit status from a signal, so each failing case has its own text.
      EXPECT_NE(opened.error().reason.find(c.failure), std::string::npos) << opened.error().reason;
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(*opened, SettingsOpened::window);
  }
  // The lasting program is still there after the answer.
  ASSERT_TRUE(corvane::testing::eventually([&] {
    // The window can close before the script has written its pid, so wait for the whole line.
    return fs::exists(pid_file) && read_file_text(pid_file).ends_with("\n");
  })) << "the lasting program never wrote its pid";
  // Signal 0 delivers nothing and only tells whether the process exists.
  EXPECT_EQ(::kill(std::stoi(read_file_text(pid_file)), 0), 0)
      << "the program that kept running was no longer there";
}

TEST_F(DesktopSettingsOpenerTest, AnEntryTooLargeToBeADesktopEntryIsPassedOver) {
  const fs::path system = tmp_ / "system-data";
  const fs::path pavucontrol = write_program("pavucontrol");
  const fs::path gnome = write_program("gnome-panel");
  // The comment alone is 1048577 characters, one more than 1 MiB. The entry is otherwise usable
  // and would be preferred to the mixer, so only its size can make the opener pass it over.
  write_entry(system, "gnome-sound-panel.desktop", gnome.string(),
              "Comment=" + std::string((1 << 20) + 1, 'x') + "\n");
  write_entry(system, "pavucontrol.desktop", pavucontrol.string());
  auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  auto opened = DesktopSettingsOpener(places_of({system}, {})).open_settings(SettingsPane::sound);
  std::signal(SIGPIPE, old_pipe);
  ASSERT_TRUE(opened) << opened.error().reason;
  // Waiting for the mixer's report first gives a wrongly started panel time to leave its own
  // before the next check.
  ASSERT_TRUE(started(pavucontrol)) << "the next entry was not started";
  EXPECT_FALSE(fs::exists(gnome.string() + ".started")) << "the oversized entry was started";
}

// An entry that the desktop activates over D-Bus is opened only when its service answers; where
// there is no session bus, its Exec line starts it, as GLib does.
TEST_F(DesktopSettingsOpenerTest, ADBusActivatableEntryIsOpenedOnlyWhenItsServiceAnswers) {
  PrivateBus bus(tmp_.path());
  ASSERT_TRUE(bus.ready()) << "the private bus did not start";
  const fs::path system = tmp_ / "system-data";
  const fs::path program = write_program("pavucontrol");
  // The entry has both ways to start, so the test can tell which was used: the activation count
  // for the bus, the report file for Exec.
  write_entry(system, "org.pulseaudio.pavucontrol.desktop", program.string(),
              "DBusActivatable=true\n");
  // Each call builds a new opener, so nothing learnt about one bus address carries over to the
  // next.
  auto open = [&](const std::string& address) {
    DesktopSettingsPlaces places = places_of({system});
    places.session_bus = address;
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto opened = DesktopSettingsOpener(places).open_settings(SettingsPane::sound);
    std::signal(SIGPIPE, old_pipe);
    return opened;
  };

  // The bus answers but nobody owns the name and nothing can start it. That is a failure, not a
  // reason to fall back to Exec.
  auto missing = open(bus.address());
  ASSERT_FALSE(missing) << "a service that is not there counted as opened";
  EXPECT_EQ(missing.error().failure, SettingsFailure::failed);
  EXPECT_NE(missing.error().reason.find("org.pulseaudio.pavucontrol did not start over D-Bus"),
            std::string::npos)
      << missing.error().reason;

  {
    // The bus name is the entry's id without .desktop, and the object path is that name with
    // slashes for its dots.
    ApplicationService service(bus.address(), "org.pulseaudio.pavucontrol",
                               "/org/pulseaudio/pavucontrol");
    ASSERT_TRUE(service.serving()) << "the test's service did not take its name";
    auto activated = open(bus.address());
    ASSERT_TRUE(activated) << activated.error().reason;
    EXPECT_EQ(*activated, SettingsOpened::window);
    EXPECT_EQ(service.activations.load(), 1);
  }
  // Covers both calls so far, the refused activation and the answered one.
  EXPECT_FALSE(fs::exists(program.string() + ".started")) << "started besides the activation";

  // Nothing listens at this path, so unlike the first call there is no bus at all, and here Exec
  // is the way to start.
  auto without_bus = open("unix:path=" + (tmp_ / "no-bus").string());
  ASSERT_TRUE(without_bus) << without_bus.error().reason;
  EXPECT_TRUE(started(program)) << "without a bus the Exec line was not run";
}

TEST_F(DesktopSettingsOpenerTest, KeyboardAccessHasNothingToOpen) {
  // A usable sound entry is present, so a pane that wrongly fell back to it would show up as
  // opened.
  write_entry(tmp_.path(), "pavucontrol.desktop", write_program("pavucontrol").string());
  auto opened = DesktopSettingsOpener(places_of({tmp_.path()}, {}))
                    .open_settings(SettingsPane::input_monitoring);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().failure, SettingsFailure::nothing_to_open);
}

TEST_F(DesktopSettingsOpenerTest, ThePlacesComeFromTheEnvironment) {
  // Remembers what was set before, since the changes would otherwise reach every later test in
  // this process. An empty optional means the variable was unset, which differs from set to an
  // empty string.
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
  // The user's directory comes first, then the listed ones in order; the relative entry is
  // dropped. These are EXPECTs so that a mismatch still reaches the restoring loop below.
  EXPECT_EQ(places.data_dirs, (std::vector<fs::path>{"/data/home", "/one", "/two"}));
  EXPECT_EQ(places.schema_dirs, std::vector<fs::path>{"/schemas"});
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("GSETTINGS_SCHEMA_DIR");
  // HOME is still /home/someone, so the user's directory is now derived from it, and the system
  // directories fall back to their standard pair.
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
