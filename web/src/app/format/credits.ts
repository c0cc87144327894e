// Credits, model labels and money, as the agent, home and billing screens write them.

const grouping = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

/** A count of credits with English digit grouping: "1 credit", "2,500 credits". */
export function formatCredits(n: number): string {
  return grouping.format(n) + (n === 1 ? " credit" : " credits");
}

/** A whole number with English digit grouping. */
export function groupDigits(n: number): string {
  return grouping.format(n);
}

/** What an agent runs on: the service's pick, a named model, or nothing. */
export function agentModelLabel(isDefault: boolean, modelName: string | null | undefined): string {
  if (isDefault) return "Vorpin's Choice" + (modelName ? " (" + modelName + ")" : "");
  return modelName || "no model";
}

/** Cents in the browser's currency format with the narrow symbol; whole amounts without decimals. */
export function formatMoney(cents: number, currency = "USD"): string {
  const whole = cents % 100 === 0;
  try {
    return new Intl.NumberFormat(undefined, {
      style: "currency",
      currency,
      currencyDisplay: "narrowSymbol",
      minimumFractionDigits: whole ? 0 : 2,
      maximumFractionDigits: whole ? 0 : 2,
    }).format(cents / 100);
  } catch {
    return (cents / 100).toFixed(whole ? 0 : 2) + " " + currency;
  }
}

/** Day and month of a year-month-day date, read in UTC: "1 July". */
export function formatUtcDayMonth(date: string): string {
  const parsed = new Date(date.length === 10 ? date + "T00:00:00Z" : date);
  if (Number.isNaN(parsed.getTime())) return "";
  return parsed.toLocaleDateString("en-GB", { day: "numeric", month: "long", timeZone: "UTC" });
}
