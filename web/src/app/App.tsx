import { useEffect } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { AuthProvider } from "./accounts/index.js";
import { SignInFinishPage, SignInPage } from "./signin/index.js";
import { ToastProvider } from "./ui/index.js";

/** The client's root. */
export function App() {
  useEffect(() => {
    // Set before paint by the entry page to hide the landing content; once the
    // app is mounted, its routes decide what shows.
    document.documentElement.classList.remove("has-session");
  }, []);

  return (
    <AuthProvider>
      <ToastProvider>
        <BrowserRouter>
          <div className="app">
            <Routes>
              <Route path="/signin" element={<SignInPage />} />
              <Route path="/signin/finish" element={<SignInFinishPage />} />
              <Route path="*" element={null} />
            </Routes>
          </div>
        </BrowserRouter>
      </ToastProvider>
    </AuthProvider>
  );
}
