// The tab's sign-in state and its transitions.
export interface Me {
  id: string;
  email: string;
  name: string;
  avatar_url?: string | null;
  product_news?: boolean | null;
  product_news_choice_pending?: boolean;
  [field: string]: unknown;
}

export type AuthState =
  | { status: "loading" }
  | { status: "signedIn"; uid: string; me: Me }
  | { status: "signedOut" }
  | { status: "error" };

export type AuthAction =
  | { type: "loading" }
  | { type: "signedIn"; uid: string; me: Me }
  | { type: "signedOut" }
  | { type: "error" }
  | { type: "setMe"; me: Me };

export function authReducer(state: AuthState, action: AuthAction): AuthState {
  switch (action.type) {
    case "loading":
      return state.status === "loading" ? state : { status: "loading" };
    case "signedIn":
      return { status: "signedIn", uid: action.uid, me: action.me };
    case "signedOut":
      return { status: "signedOut" };
    case "error":
      return { status: "error" };
    case "setMe":
      // A profile answer that arrives after a sign-out or switch belongs to no one.
      return state.status === "signedIn" && action.me.id === state.me.id ? { ...state, me: action.me } : state;
  }
}
