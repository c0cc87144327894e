// Markdown from outside may nest as deep as its length allows ("> " 10,000 times
// fits in one message), and the parser recurses once per level, also when it
// lexes a quote again for a lazy continuation line. So the depth is counted while
// it parses: a quote or list starts only inside fewer than the limit of open
// quotes and lists (deeper markers stay text), and an inline run (emphasis inside
// emphasis, link text) nested past the limit is taken as plain text. No input can
// run the parser out of stack. Before that, a line's run of quote and list
// markers is cut at the limit, since the parser rescans such a run once per
// marker (seconds for one message of 20,000 characters).
import { Lexer, Tokenizer, type MarkedOptions, type Token, type Tokens } from "marked";

/** Quotes and lists inside one another (and inline runs inside one another) that still render as Markdown. */
export const MARKDOWN_NESTING_LIMIT = 16;

// One quote or list marker at a line's start, with the space after it.
const MARKER = /[ \t]{0,3}(?:>|[-+*](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))[ \t]?/y;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const FENCE = /^[ \t]*(`{3,}|~{3,})/;
const PUNCTUATION = /[!-/:-@[-`{-~]/g;

/**
 * The text with every line's run of quote and list markers cut after the limit:
 * the rest of the line, from the next marker on, is plain text in the deepest
 * container. Lines inside fenced code stay as they are.
 */
export function capMarkerRuns(text: string): string {
  let fence: string | null = null;
  return text.split("\n").map((line) => {
    let at = 0;
    let count = 0;
    for (;;) {
      MARKER.lastIndex = at;
      const marker = MARKER.exec(line);
      if (!marker || marker[0] === "") break;
      if (count === MARKDOWN_NESTING_LIMIT) {
        if (fence !== null || THEMATIC_BREAK.test(line)) break;
        // Every punctuation mark of the rest is escaped: it shows as written, with no markup.
        const sign = at + marker[0].search(/[>\-+*.)]/);
        return line.slice(0, sign) + line.slice(sign).replace(PUNCTUATION, "\\$&");
      }
      at = MARKER.lastIndex;
      count += 1;
    }
    const opens = FENCE.exec(line.slice(at));
    if (opens) {
      const mark = opens[1]!;
      if (fence === null) fence = mark;
      else if (mark[0] === fence[0] && mark.length >= fence.length) fence = null;
    }
    return line;
  }).join("\n");
}

class NestingLimitedTokenizer extends Tokenizer {
  #open = 0;

  #within<T>(start: () => T): T | undefined {
    if (this.#open >= MARKDOWN_NESTING_LIMIT) return undefined;
    this.#open += 1;
    try {
      return start();
    } finally {
      this.#open -= 1;
    }
  }

  override blockquote(src: string): Tokens.Blockquote | undefined {
    return this.#within(() => super.blockquote(src));
  }

  override list(src: string): Tokens.List | undefined {
    return this.#within(() => super.list(src));
  }
}

/** Text as it was written: escaped when rendered, its line breaks kept. */
function plainText(src: string): Token[] {
  const tokens: Token[] = [];
  src.split("\n").forEach((line, i) => {
    if (i > 0) tokens.push({ type: "br", raw: "\n" } satisfies Tokens.Br);
    if (line !== "") tokens.push({ type: "text", raw: line, text: line, escaped: false } satisfies Tokens.Text);
  });
  return tokens;
}

class NestingLimitedLexer extends Lexer {
  #runs = 0;

  constructor(options?: MarkedOptions) {
    super({ ...options, tokenizer: new NestingLimitedTokenizer() });
  }

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    if (this.#runs >= MARKDOWN_NESTING_LIMIT) {
      tokens.push(...plainText(src));
      return tokens;
    }
    this.#runs += 1;
    try {
      return super.inlineTokens(src, tokens);
    } finally {
      this.#runs -= 1;
    }
  }
}

/** The lexer functions for the Markdown instance's `provideLexer` hook. */
export function nestingLimitedLexer(block: boolean | undefined) {
  if (block === false) {
    return (src: string, options?: MarkedOptions) => new NestingLimitedLexer(options).inlineTokens(src.replace(/\r\n?/g, "\n"));
  }
  return (src: string, options?: MarkedOptions) => new NestingLimitedLexer(options).lex(src);
}
