// How billing writes dates, currencies, credits and model names.
export { formatMoney } from "../../app/format/index.js";

export function formatLongDate(date: string | number | Date | null | undefined): string {
  if (date === null || date === undefined) return "";
  const d = new Date(date);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleDateString("en-GB", { day: "numeric", month: "long", year: "numeric" });
}

const CURRENCY_NAMES: Record<string, string> = { ZAR: "South African rand", NGN: "Nigerian naira", GHS: "Ghanaian cedi", KES: "Kenyan shillings" };

export function paymentCurrencyNote(code: string): string {
  return "Paystack charges in " + (CURRENCY_NAMES[code] ?? code) + ", so your bank may show the amount converted.";
}

const grouping = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

/** Credits from thousandths: whole credits from 1,000 up, else one decimal. */
export function creditsFromMilli(milli: number): string {
  if (milli >= 1000) return grouping.format(Math.round(milli / 1000));
  return (Math.round(milli / 100) / 10).toFixed(1);
}

/** "claude-3-5-sonnet-20241022" -> "Claude 3.5 Sonnet"; "gpt-4o" -> "GPT 4o". */
export function readableModel(model: string): string {
  const parts = model.replace(/-\d{8}$/, "").split("-").filter(Boolean);
  const joined: string[] = [];
  for (const part of parts) {
    const previous = joined[joined.length - 1];
    if (previous !== undefined && /\d$/.test(previous) && /^\d+$/.test(part)) joined[joined.length - 1] = previous + "." + part;
    else joined.push(part);
  }
  return joined.map((p) => (p.toLowerCase() === "gpt" ? "GPT" : p.charAt(0).toUpperCase() + p.slice(1))).join(" ");
}
