export const deep = "é";
