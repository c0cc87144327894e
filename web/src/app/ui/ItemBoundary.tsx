// One item of a screen (a message, a board object, a viewer) that fails while it
// renders shows its own fixed sentence instead, and the rest of the screen stays.
import { Component, type ErrorInfo, type ReactNode } from "react";

export interface ItemBoundaryProps {
  /** What shows in place of the item once it failed. */
  fallback: ReactNode;
  /** A change of this value (the item's content) lets the item try again. */
  resetKey?: unknown;
  children?: ReactNode;
}

export class ItemBoundary extends Component<ItemBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    // The error stays in the console; the person sees only the fixed sentence.
    console.error("An item could not be shown:", error, info.componentStack);
  }

  override componentDidUpdate(previous: ItemBoundaryProps): void {
    if (this.state.failed && !Object.is(previous.resetKey, this.props.resetKey)) this.setState({ failed: false });
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
