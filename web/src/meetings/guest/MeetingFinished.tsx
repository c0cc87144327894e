import { Link } from "react-router";

export function MeetingFinished({ title, signedIn }: { title: string; signedIn: boolean }) {
  return (
    <main className="standalone-page guest-page gap-6 border-box guest-finished">
      <section className="panel guest-card border-box">
        <h1 className="flush break-anywhere">Meeting finished</h1>
        <p>{"Thanks for joining " + title + "."}</p>
      </section>
      <section className="guest-pitch stack items-center gap-4 text-center">
        <h2 className="flush">
          Good conversations.
          <br />
          Great things next.
        </h2>
        <p>Give your team’s conversations, plans and AI agents a home together in Vorpin.</p>
        <div className="button-row gap-2 justify-center">
          {signedIn ? (
            <Link className="button button-primary button-lg" to="/new">Create a workspace</Link>
          ) : (
            <Link className="button button-primary button-lg" to="/signin">Start free with Vorpin</Link>
          )}
          <Link className="button button-secondary button-lg" to="/pricing">Explore Vorpin</Link>
        </div>
        <p className="quiet-note">One place to pick up where the conversation left off.</p>
        <ul className="bare-list guest-cards grid gap-3 full-width text-left">
          <li className="bg-surface rounded-lg pad-4 border-card">
            <h3 className="text-16">Keep the context</h3>
            <p className="quiet">Chats, files and meetings stay with the work, so the next step is easy to find.</p>
          </li>
          <li className="bg-surface rounded-lg pad-4 border-card">
            <h3 className="text-16">Turn talk into progress</h3>
            <p className="quiet">Capture tasks, choose an owner and keep your plans moving together.</p>
          </li>
          <li className="bg-surface rounded-lg pad-4 border-card">
            <h3 className="text-16">AI on your team</h3>
            <p className="quiet">Invite AI agents to help, using Vorpin credits or your own supported AI key.</p>
          </li>
        </ul>
      </section>
    </main>
  );
}
