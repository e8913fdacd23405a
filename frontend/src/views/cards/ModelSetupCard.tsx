// The model setup card: the speech model's download and verification while the core prepares
// it, and a retry when that failed. Hidden while there is nothing to show or the model is ready.
import type { ErrorCode, ModelDownloadSnapshot } from "../../bindings/types";
import { useStore } from "../../store";
import { noModelSource, type ModelSetupControl } from "./modelSetup";

const FAILURE_TEXT: Partial<Record<ErrorCode, string>> = {
  disk_full: "There is not enough disk space. Free disk space, then select Retry.",
  model_integrity:
    "The speech model did not pass verification. Select Retry to download a valid copy.",
  model_download:
    "The speech model could not download. Check your internet connection, then select Retry.",
};

export function failureText(error: ErrorCode | null): string {
  return (
    (error && FAILURE_TEXT[error]) ??
    "The speech model could not start. Select Retry. If this continues, restart Corvane."
  );
}

// Why a setup failed, in a few words, where another control offers the retry.
const FAILURE_REASON: Partial<Record<ErrorCode, string>> = {
  disk_full: "There is not enough disk space for the speech model.",
  model_integrity: "The downloaded speech model could not be verified.",
  model_download: "The speech model could not be downloaded.",
};

export function failureReason(error: ErrorCode | null): string {
  return (error && FAILURE_REASON[error]) ?? "The speech model could not start.";
}

// The whole percentage downloaded, 0 to 99 (100 only once ready), or null while the size is
// not known.
export function downloadPercent(snapshot: ModelDownloadSnapshot): number | null {
  if (snapshot.total_bytes <= 0) return null;
  const percent = Math.floor((snapshot.downloaded_bytes / snapshot.total_bytes) * 100);
  return Math.min(99, Math.max(0, percent));
}

export function megabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toLocaleString("en-US", { maximumFractionDigits: 1 })} MB`;
}

export const NO_MODEL_TITLE = "No speech model in this build";
export const NO_MODEL_TEXT =
  "This copy of Corvane was built without the speech model and has no place to download it " +
  "from, so dictation cannot work. A packaged copy of Corvane includes the model; to build one " +
  "yourself, add the published model files as the README explains.";

// The same, in the Settings row of the speech model.
export const NO_MODEL_SETTING =
  "This copy of Corvane has no speech model, so dictation cannot work. A packaged copy includes it.";

export const RETRYING = "Trying again…";
export const FAILED_AGAIN = "Still not ready after trying again.";

export function ModelSetupCard({ control }: { control: ModelSetupControl }) {
  const snapshot = useStore(control.store);
  const retry = useStore(control.retryState);
  const closed = useStore(control.noticeClosed);
  if (!snapshot || snapshot.phase === "ready") return null;
  if (noModelSource(snapshot)) {
    if (closed) return null;
    return (
      <section className="floating-card model-card" aria-label="Speech model setup">
        <button
          type="button"
          className="icon-button card-close"
          aria-label="Close notice"
          title="Close notice"
          onClick={() => control.closeNotice()}
        >
          ×
        </button>
        <h2>{NO_MODEL_TITLE}</h2>
        <p>{NO_MODEL_TEXT}</p>
      </section>
    );
  }
  const failed = snapshot.phase === "failed";
  const verifying = snapshot.phase === "verifying";
  const percent = downloadPercent(snapshot);
  const title = failed
    ? "Speech setup needs attention"
    : verifying
      ? "Verifying speech model"
      : "Downloading speech model";
  const drawn = verifying ? 99 : (percent ?? 0);
  const spoken = verifying
    ? "Verifying downloaded files"
    : percent === null
      ? "Preparing download"
      : `${percent}% downloaded`;

  return (
    <section className="floating-card model-card" aria-label="Speech model setup">
      <h2>{title}</h2>
      {failed ? (
        <>
          <p>{failureText(snapshot.error)}</p>
          <p className="card-status" role="status">
            {retry === "running" ? RETRYING : retry === "failed-again" ? FAILED_AGAIN : ""}
          </p>
          <div className="card-actions end">
            <button
              type="button"
              className="button primary"
              disabled={retry === "running"}
              aria-busy={retry === "running"}
              onClick={() => control.retry()}
            >
              Retry
            </button>
          </div>
        </>
      ) : (
        <>
          <div
            className="progress"
            role="progressbar"
            aria-label={verifying ? "Speech model verification" : "Speech model download"}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={drawn}
            aria-valuetext={spoken}
          >
            <div className="progress-fill" style={{ width: `${drawn}%` }} />
          </div>
          {snapshot.total_bytes > 0 && (
            <p className="progress-size">
              {megabytes(snapshot.downloaded_bytes)} of {megabytes(snapshot.total_bytes)}
            </p>
          )}
        </>
      )}
    </section>
  );
}
