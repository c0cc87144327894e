export const RESOLUTION_READ_EVENT = "vorpin.feedbackResolutionRead";
