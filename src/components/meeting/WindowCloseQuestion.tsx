// The question put when the window is to close while a recording runs.
import { Button } from "@/components/ui/button";
import { useWindowCloseQuestion } from "@/contexts/recording/useWindowCloseQuestion";

const KEPT = "It is kept on this computer and not uploaded.";

export function WindowCloseQuestion() {
  const { question, stopAndClose, cancel, closeAnyway } = useWindowCloseQuestion();
  if (!question) return null;
  const saving = question.phase === "saving";
  return (
    <div className="fixed inset-0 z-[2000] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm">
      <div
        role="alertdialog"
        aria-label="Close the window"
        className="w-full max-w-md rounded-xl border border-gray-200 bg-white p-6 text-gray-900 shadow-2xl"
      >
        <h2 className="text-lg font-semibold">{saving ? "Saving the recording…" : "A recording is running"}</h2>
        <p className="mt-2 text-sm text-gray-700" data-testid="close-question-text">
          {question.phase === "asking" && `Stop and save the recording before the window closes? ${KEPT}`}
          {saving && `The window closes once the recording is saved. ${KEPT}`}
          {question.phase === "failed" && question.message}
        </p>
        {!saving && (
          <div className="mt-6 flex justify-end gap-2">
            <Button type="button" variant="outline" onClick={cancel}>
              Cancel
            </Button>
            {question.phase === "failed" ? (
              <Button type="button" className="bg-red-600 text-white hover:bg-red-700" onClick={closeAnyway}>
                Close anyway
              </Button>
            ) : (
              <Button type="button" className="bg-blue-600 text-white hover:bg-blue-700" onClick={() => void stopAndClose()}>
                Stop, save and close
              </Button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
