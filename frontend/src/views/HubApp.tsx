// The hub application: the hub window's root view. It chooses between onboarding and the hub,
// keeps the section and the settings dialog, and answers the core's navigation intents. The bar's
// page uses it too and shows nothing.
import { useEffect, useState } from "react";
import type { OnboardingProgress } from "../bindings/types";
import type { NotetakerClient } from "../clients/notetaker";
import type { UpdateClient } from "../clients/update";
import type { HubClient } from "../clients/hub";
import { createStore, useStore, type Store } from "../store";
import { ToastProvider, useToast } from "../toasts";
import { ModelSetupControl, noModelSource } from "./cards/modelSetup";
import { ModelSetupCard } from "./cards/ModelSetupCard";
import { RecoveryCard } from "./cards/RecoveryCard";
import { HubShell } from "./hub/HubShell";
import { ShortcutNotice } from "./hub/ShortcutNotice";
import { sectionPages, type EntryId, type SectionId } from "./hub/sections";
import { createSidebarStore, type SidebarStore } from "./hub/sidebar";
import { COMPLETED_PROGRESS, OnboardingFlow } from "./onboarding/OnboardingFlow";
import { SettingsDialog } from "./settings/SettingsDialog";
import { TakenShortcutControl } from "./settings/takenShortcut";
import { UpdateButton } from "./updates/UpdateButton";
import { UpdateController } from "./updates/updateController";
import { UpdateDialog } from "./updates/UpdateDialog";

export interface HubAppProps {
  client: HubClient;
  notetaker?: NotetakerClient;
  updates: UpdateClient;
  surface: "hub" | "bar";
}

export type SettingsPane = "general" | "privacy";

export const SETTINGS_RESET_NOTICE = {
  title: "Your settings were reset",
  description:
    "Corvane could not read its stored settings, so it went back to the defaults. The settings it could not read are kept in its database.",
  tone: "error" as const,
  // It stays until closed: it is told only once.
  durationMs: null,
};

export interface HubState {
  section: SectionId;
  settings: { pane: SettingsPane } | null;
  progress: OnboardingProgress | null;
}

export const REOPENED_PROGRESS: OnboardingProgress = {
  schema_version: 2,
  current_step: "microphone",
  completed: false,
};

export function HubApp({ client, notetaker, updates, surface }: HubAppProps) {
  if (surface === "bar") return null;
  return (
    <ToastProvider>
      <Hub client={client} notetaker={notetaker} updates={updates} />
    </ToastProvider>
  );
}

function Hub({ client, notetaker, updates }: Omit<HubAppProps, "surface">) {
  const showToast = useToast();
  const [updateController] = useState(
    () =>
      new UpdateController(updates, {
        enabled: true,
        report: (text, detail) =>
          showToast({ title: text, tone: "error", ...(detail ? { description: detail } : {}) }),
      }),
  );
  useEffect(() => {
    updateController.start();
    return () => updateController.dispose();
  }, [updateController]);
  const [store] = useState<Store<HubState>>(() =>
    createStore<HubState>({ section: "dictation", settings: null, progress: null }),
  );
  const [sidebar] = useState<SidebarStore>(() => createSidebarStore());
  const { section, settings, progress } = useStore(store);
  const [modelSetup] = useState(() => new ModelSetupControl(client));
  const [takenShortcut] = useState(() => new TakenShortcutControl(client));
  const download = useStore(modelSetup.store);
  const speechModelAbsent = download !== null && noModelSource(download);

  // Whether the shortcut is taken, read at start and whenever the window comes back, since the
  // other application may have let it go.
  useEffect(() => {
    const refresh = () => void takenShortcut.refresh();
    refresh();
    window.addEventListener("focus", refresh);
    return () => {
      window.removeEventListener("focus", refresh);
      takenShortcut.stopRecording();
    };
  }, [takenShortcut]);

  useEffect(() => {
    modelSetup.start();
    return () => modelSetup.dispose();
  }, [modelSetup]);

  // The settings once at start, for their appearance (the client applies it); an unreadable record
  // leaves the desktop's scheme. Settings the core found unreadable and reset are told once.
  // A second run of this (the toast function replaced) finds the notice taken already.
  useEffect(() => {
    void client
      .getSettings()
      .then(() => client.takeSettingsResetNotice())
      .then((reset) => {
        if (reset.status === "ok" && reset.data) showToast(SETTINGS_RESET_NOTICE);
      });
  }, [client, showToast]);

  useEffect(() => {
    let gone = false;
    void client.getOnboarding().then((read) => {
      // An unreadable record never keeps the hub from showing.
      const progress = read.status === "ok" ? read.data : COMPLETED_PROGRESS;
      if (!gone) store.set((s) => ({ ...s, progress }));
    });
    return () => {
      gone = true;
    };
  }, [client, store]);

  // The core's intents: "updates" starts a visible update check, any other opens the settings
  // dialog on General; the section stays.
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void client
      .listenHubIntent((intent) => {
        if (intent.destination === "updates") {
          updateController.check();
          return;
        }
        store.set((s) => ({ ...s, settings: { pane: "general" } }));
      })
      .then((listening) => {
        if (listening.status === "error") return;
        if (gone) listening.data();
        else unlisten = listening.data;
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [client, store, updateController]);

  const navigate = (entry: EntryId) =>
    store.set((s) =>
      entry === "settings"
        ? { ...s, settings: { pane: "general" } }
        : { ...s, section: entry, settings: null },
    );
  const reopenOnboarding = () => {
    store.set((s) => ({ ...s, progress: REOPENED_PROGRESS }));
    void client.saveOnboarding(REOPENED_PROGRESS);
  };

  // The cards stand at the right of the page's top, the model setup above the recovery card,
  // and the page flows around them: a card takes only its own place, the page keeps all of the
  // window's height, and nothing of it lies under a card.
  const cards = (recovery: boolean) => (
    <div className="corner-stack">
      <ModelSetupCard control={modelSetup} />
      {recovery && <RecoveryCard client={client} speechModelAbsent={speechModelAbsent} />}
    </div>
  );
  const updateDialog = <UpdateDialog controller={updateController} />;
  // The application menu's "Settings…" reaches the dialog during the onboarding too.
  const settingsDialog = settings && (
    <SettingsDialog
      client={client}
      pane={settings.pane}
      onPaneChange={(pane) => store.set((s) => ({ ...s, settings: { pane } }))}
      onClose={() => {
        store.set((s) => ({ ...s, settings: null }));
        // The dialog may have changed the shortcut.
        void takenShortcut.refresh();
      }}
    />
  );
  if (!progress || !progress.completed) {
    return (
      <div className="hub-frame">
        <div className="page-scroll">
          {cards(false)}
          {progress ? (
            <OnboardingFlow
              client={client}
              progress={progress}
              onComplete={(done) => store.set((s) => ({ ...s, progress: done }))}
              speechModelAbsent={speechModelAbsent}
            />
          ) : (
            <main className="hub-loading" aria-label="Loading Corvane" aria-busy="true" />
          )}
        </div>
        {settingsDialog}
        {updateDialog}
      </div>
    );
  }

  const Page = sectionPages[section];
  return (
    <HubShell
      sidebar={sidebar}
      current={settings ? "settings" : section}
      onChoose={navigate}
      controls={(compact) => <UpdateButton controller={updateController} compact={compact} />}
    >
      <ShortcutNotice control={takenShortcut} />
      <div className="page-scroll">
        {cards(true)}
        <Page
          client={client}
          notetaker={notetaker}
          navigate={navigate}
          reopenOnboarding={reopenOnboarding}
        />
      </div>
      {settingsDialog}
      {updateDialog}
    </HubShell>
  );
}
