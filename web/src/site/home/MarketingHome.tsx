import { Bot, Calendar, Clock, FolderOpen, Lock, MessageSquare, PenTool, Shield, Users, Video } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { appLink } from "../../app/publicSite/index.js";
import { SitePage } from "../chrome/SitePage.js";
import { SiteLink } from "../chrome/SiteLink.js";
import { PlatformDownloads } from "../downloads/PlatformDownloads.js";
import { PlanCards } from "../pricing/PlanCards.js";
import { PricingCalculator } from "../pricing/PricingCalculator.js";
import { prefersReducedMotion } from "./motion.js";
import { ProductPreview } from "./ProductPreview.js";
import "./home.css";

/** Share of a section that has to be on screen before it fades in. */
export const FADE_THRESHOLD = 0.12;
export const FADE_STEP_MS = 80;

/** A section that fades in as it scrolls into view; the n-th waits (n mod 3) x 80 ms. */
function FadeSection({ index, id, className, label, children }: { index: number; id?: string; className?: string; label?: string; children: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  const [shown, setShown] = useState(() => prefersReducedMotion() || typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (shown) return;
    const element = ref.current;
    if (!element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setShown(true);
          observer.disconnect();
        }
      },
      { threshold: FADE_THRESHOLD },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [shown]);
  return (
    <section
      ref={ref}
      id={id}
      aria-label={label}
      className={"home-section" + (shown ? " home-section-shown" : "") + (className ? " " + className : "")}
      style={{ transitionDelay: (index % 3) * FADE_STEP_MS + "ms" }}
    >
      {children}
    </section>
  );
}

const FEATURES = [
  { icon: MessageSquare, title: "Chat", text: "Team chat, Space chats, groups and direct messages, with files, voice notes, polls and replies from agents." },
  { icon: Calendar, title: "Tasks", text: "Eight views of the same tasks: list, board, swimlanes, timeline, Gantt, calendar, workload and reports." },
  { icon: Video, title: "Meetings", text: "Video meetings with a live transcript, notes and action items that turn into tasks." },
  { icon: PenTool, title: "Whiteboards", text: "A shared canvas everyone draws on live, with sticky notes, mind maps, timers and votes." },
  { icon: FolderOpen, title: "Files", text: "One place for the team’s files, with folders, previews and links you control." },
  { icon: Clock, title: "Time", text: "One-tap time tracking on any task, and a clear picture of where the week went." },
];

const QUESTIONS: [string, string][] = [
  ["Is it really free for three people?", "Yes. The Free plan covers a team of up to 3 people for as long as you like, with every tool. No card needed."],
  ["What does “one price for the whole team” mean?", "Each workspace pays one monthly price, whatever the number of people its plan covers. Only the owner pays."],
  ["Can agents see everything?", "No. An agent sees only the Spaces and items it was given, and acts with the rights of the workspace that added it."],
  ["Can I use my own AI key?", "Yes. Agents can run on your own provider key on every plan, and then they use no Vorpin credits."],
  ["Is there a desktop app?", "Yes, for Mac, Windows and Linux, and phone apps for iPhone and Android."],
];

export function MarketingHome() {
  const { hash } = useLocation();
  useEffect(() => {
    if (!hash) return;
    const target = document.getElementById(decodeURIComponent(hash.slice(1)));
    target?.scrollIntoView({ block: "start" });
  }, [hash]);
  const start = appLink("/signin?next=%2Fnew");
  let n = 0;

  return (
    <SitePage
      title="Vorpin: chat, tasks, meetings and AI agents in one place"
      description="Make it together. Chat, tasks, video meetings, time tracking and a whiteboard in one workspace, for people and AI agents, at one price for the whole team."
      className="landing-root"
    >
      <section className="home-hero site-column full-width border-box">
        <div className="home-hero-text">
          <p className="site-eyebrow text-vor text-13 bold">Chat · Tasks · Meetings · Whiteboards · AI agents</p>
          <h1 className="site-title flush home-title">
            More <span className="site-title-accent">together.</span>
          </h1>
          <p className="site-lead quiet text-18">
            One workspace for your team’s chat, tasks, meetings, whiteboards, files and time, with AI teammates that pitch in. One price for the whole
            team, never per person.
          </p>
          <div className="home-hero-actions stack items-start gap-3">
            <SiteLink to={start} className="button button-primary button-xl">
              Start a workspace, free
            </SiteLink>
            <p className="quiet-note">Up to 3 people. No card. Just get going.</p>
          </div>
        </div>
        <ProductPreview />
      </section>

      <FadeSection index={n++} id="spaces" className="site-column full-width border-box">
        <p className="site-eyebrow text-vor text-13 bold">Spaces</p>
        <h2 className="site-section-title">A room for every part of the work.</h2>
        <p className="site-section-lead quiet">
          A workspace holds your whole team. Spaces inside it give a team, a client or a project its own chat, tasks, whiteboards and files, and its own
          people.
        </p>
        <div className="home-spaces grid gap-4">
          {[
            ["Main", "Everyone, everything shared. Where the whole team meets."],
            ["Launch studio", "Campaigns and the website, with the freelancers who help."],
            ["Build lab", "Engineering’s bugs, releases and reviews, kept tidy."],
          ].map(([name, text]) => (
            <div key={name} className="home-space stack gap-2 card site-card border-box">
              <strong className="text-18">{name}</strong>
              <span className="quiet">{text}</span>
            </div>
          ))}
        </div>
      </FadeSection>

      <FadeSection index={n++} id="features" className="site-column full-width border-box">
        <p className="site-eyebrow text-vor text-13 bold">Features</p>
        <h2 className="site-section-title">Six tools. One place.</h2>
        <p className="site-section-lead quiet">Everything a team needs to make things, in one app that works together instead of six that don’t.</p>
        <ul className="home-features bare-list grid gap-4">
          {FEATURES.map(({ icon: Icon, title, text }) => (
            <li key={title} className="card site-card border-box">
              <Icon size={22} aria-hidden />
              <h3 className="text-18">{title}</h3>
              <p className="flush quiet text-15">{text}</p>
            </li>
          ))}
        </ul>
      </FadeSection>

      <FadeSection index={n++} id="agents" className="site-column full-width border-box home-agents grid items-center">
        <div>
          <p className="site-eyebrow text-vor text-13 bold">AI teammates</p>
          <h2 className="site-section-title">Agents that join the team.</h2>
          <p className="site-section-lead quiet">
            Add an AI agent to a workspace like a new colleague. Mention it in a chat, give it a task or ask it to watch a Space. It reads what it is
            allowed to, makes what you ask for, and shows its work.
          </p>
          <ul className="home-list stack gap-2 flush">
            <li>Drafts, summaries and answers right in the conversation.</li>
            <li>Charts, pictures, 3D models and code runs when you need them.</li>
            <li>Runs on Vorpin’s AI credits or on your own provider key.</li>
          </ul>
        </div>
        <div className="home-agent-card bg-agent-tint flex items-start gap-3 card site-card border-box" aria-hidden>
          <Bot size={28} />
          <p className="flush">
            <strong>RizOre</strong> summarised yesterday’s meeting and added 4 action items to Tasks.
          </p>
        </div>
      </FadeSection>

      <FadeSection index={n++} className="site-column full-width border-box" label="Access">
        <p className="site-eyebrow text-vor text-13 bold">Access</p>
        <h2 className="site-section-title">Clear boundaries, built in.</h2>
        <ul className="home-boundaries bare-list grid gap-4">
          <li className="card site-card border-box">
            <Lock size={20} aria-hidden />
            <h3 className="text-18">Private Spaces</h3>
            <p className="flush quiet text-15">A Space can be open to the whole workspace or only to the people you add.</p>
          </li>
          <li className="card site-card border-box">
            <Users size={20} aria-hidden />
            <h3 className="text-18">Roles that mean something</h3>
            <p className="flush quiet text-15">Owners, admins, members and viewers, each with exactly the rights their name suggests.</p>
          </li>
          <li className="card site-card border-box">
            <Shield size={20} aria-hidden />
            <h3 className="text-18">Agents within limits</h3>
            <p className="flush quiet text-15">Agents see only what their workspace gives them, and every change they make can be undone.</p>
          </li>
        </ul>
      </FadeSection>

      <FadeSection index={n++} className="site-column full-width border-box" label="Plans">
        <p className="site-eyebrow text-vor text-13 bold">Pricing</p>
        <h2 className="site-section-title">One price for the whole team.</h2>
        <p className="site-section-lead quiet">
          Pay per workspace, not per person. <Link to="/pricing">Compare the plans</Link>.
        </p>
        <PlanCards />
        <h3 className="home-calculator-title">What would your team save?</h3>
        <PricingCalculator />
      </FadeSection>

      <FadeSection index={n++} className="site-column full-width border-box" label="Apps">
        <p className="site-eyebrow text-vor text-13 bold">Apps</p>
        <h2 className="site-section-title">On your desk and in your pocket.</h2>
        <p className="site-section-lead quiet">
          The desktop app keeps calls ringing and messages arriving when the window is closed. <Link to="/downloads">See all downloads</Link>.
        </p>
        <PlatformDownloads />
      </FadeSection>

      <FadeSection index={n++} className="site-column full-width border-box site-questions" label="Questions">
        <p className="site-eyebrow text-vor text-13 bold">Questions</p>
        <h2 className="site-section-title">Good questions.</h2>
        {QUESTIONS.map(([question, answer]) => (
          <details key={question}>
            <summary>{question}</summary>
            <p>{answer}</p>
          </details>
        ))}
      </FadeSection>

      <FadeSection index={n++} className="site-column full-width border-box" label="Get started">
        <div className="home-closing stack items-center gap-3 rounded-xl text-surface text-center">
          <h2 className="site-section-title">Good people. Big ideas.</h2>
          <p className="text-18">Bring your team together and make the next big thing.</p>
          <SiteLink to={start} className="button button-primary button-xl">
            Start a workspace, free
          </SiteLink>
        </div>
      </FadeSection>
    </SitePage>
  );
}
