import { message } from "@/lib/native";

export const ALERT_TITLE = "Velmora AI";

// Shows `text` in the native information dialog; resolves once it is closed, never rejects.
export async function customAlert(text: string): Promise<void> {
  try {
    await message(text, { title: ALERT_TITLE, kind: "info" });
  } catch (error) {
    console.error("The message dialog could not be shown:", error);
  }
}
