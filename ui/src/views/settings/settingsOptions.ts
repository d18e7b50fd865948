// The choices the settings dialog offers and the labels it shows for stored values.

export const accentPalette: ReadonlyArray<{ label: string; value: string }> = [
  { label: "Coral", value: "#df6155" },
  { label: "Iris", value: "#7d6be8" },
  { label: "Sage", value: "#3f9d80" },
  { label: "Amber", value: "#c2872e" },
  { label: "Ocean", value: "#4b8fc9" },
  { label: "Rose", value: "#c76694" },
];

export const refreshChoices: readonly number[] = [0, 1, 2, 5, 15];

export const refreshLabel = (minutes: number): string => (minutes === 0 ? "Off" : `${minutes}m`);

/** The stored accent's name, or "Custom" for any other colour (hex case ignored). */
export function accentLabel(accent: string): string {
  const match = accentPalette.find((choice) => choice.value.toLowerCase() === String(accent).toLowerCase());
  return match ? match.label : "Custom";
}

const PROVIDER_LABELS: Record<string, string> = { gmail: "Gmail", outlook: "Outlook", icloud: "iCloud" };

export function providerLabel(provider: string): string {
  if (!provider) return "Custom";
  return PROVIDER_LABELS[provider] ?? provider.charAt(0).toUpperCase() + provider.slice(1);
}
