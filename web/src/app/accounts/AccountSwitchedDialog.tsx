import { Button } from "../ui/Button.js";
import { Dialog } from "../ui/Dialog.js";
import { firstName, readAccountSlots } from "./accountList.js";
import { page } from "./page.js";
import { openAccountSlot, signOutSlot } from "./slots.js";
import { type TabAccount, writeTabAccount } from "./tabAccount.js";
import { isShell } from "../bridge/ipc.js";

function described(account: TabAccount): string {
  return account.email && account.email !== account.name ? account.name + " (" + account.email + ")" : account.name || account.email;
}

export interface AccountSwitchedDialogProps {
  previous: TabAccount;
  current: TabAccount;
  /** The tab's slot. */
  slot: number;
  onClose(): void;
}

/** Another tab or window signed a different person into this tab's slot. */
export function AccountSwitchedDialog({ previous, current, slot, onClose }: AccountSwitchedDialogProps) {
  const carryOn = () => {
    writeTabAccount(current);
    onClose();
  };
  const usePrevious = async () => {
    const listed = readAccountSlots().find((entry) => entry.uid === previous.uid && entry.slot !== slot);
    if (listed) {
      openAccountSlot(listed.slot, "/");
      return;
    }
    await signOutSlot(slot, isShell());
    page.load("/signin");
  };
  return (
    <Dialog
      title="You are signed in as someone else now"
      onClose={carryOn}
      actions={
        <>
          <Button variant="secondary" onClick={() => void usePrevious()}>
            {"Use " + firstName(previous)}
          </Button>
          <Button onClick={carryOn}>{"Carry on as " + firstName(current)}</Button>
        </>
      }
    >
      <p>
        {"This tab was using " +
          described(previous) +
          ", but its sign-in is now " +
          described(current) +
          ". Another Vorpin tab or window changed it."}
      </p>
      <p className="dialog-footnote">
        To use more than one account, add them from your account menu: each tab then shows the account you chose.
      </p>
    </Dialog>
  );
}
