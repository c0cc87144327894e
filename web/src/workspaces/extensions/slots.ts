// Pieces of other features that the connectors tab shows: the shared-folder dialog of
// Files, and the person's calendar rows and the Microsoft approval notice of the
// account. The wiring fills them in; a missing piece is simply not shown.
import { type ComponentType, createContext, useContext } from "react";

export interface DriveFolderDialogProps {
  project: string;
  robot: string;
  onDone(): void;
  onClose(): void;
}

export interface ConnectorPieces {
  DriveFolderDialog?: ComponentType<DriveFolderDialogProps>;
  /** The result page of an organisation's approval, which shares /connect/:service. */
  MicrosoftConsentResult?: ComponentType<{ ok: boolean; reason: string | null }>;
  CalendarConnections?: ComponentType;
  MicrosoftApprovalLink?: ComponentType;
}

export const ConnectorPiecesSlot = createContext<ConnectorPieces>({});

export const useConnectorPieces = () => useContext(ConnectorPiecesSlot);
