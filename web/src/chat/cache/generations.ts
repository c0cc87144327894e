// Main-thread generation counters per account: raised by a removal, an
// account clear or a list clear, so answers begun before them are dropped.
import { Generations } from "../../app/workers/generations.js";

export const accountGenerations = new Generations();
