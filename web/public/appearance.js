// Applies the theme before the first paint, so no page flashes the wrong palette.
(function () {
  var choice = null;
  try {
    choice = window.localStorage.getItem("vorpin.appearance");
  } catch (e) {
    // Without storage the system's preference decides.
  }
  var systemDark = false;
  try {
    systemDark = window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch (e) {}
  var theme = choice === "dark" || (choice !== "light" && systemDark) ? "dark" : "light";
  var root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
})();
