export const late = 26;
