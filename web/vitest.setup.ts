// Queries that wait for the screen poll with a limit a busy or two-core machine meets;
// they still end as soon as the screen is right.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });
