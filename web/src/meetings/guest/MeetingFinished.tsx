import { Link } from "react-router";

export function MeetingFinished({ title, signedIn }: { title: string; signedIn: boolean }) {
  return (
    <main className="standalone-page guest-page guest-finished">
      <section className="panel guest-card">
        <h1>Meeting finished</h1>
        <p>{"Thanks for joining " + title + "."}</p>
      </section>
      <section className="guest-pitch">
        <h2>
          Good conversations.
          <br />
          Great things next.
        </h2>
        <p>Give your team’s conversations, plans and AI agents a home together in Vorpin.</p>
        <div className="button-row guest-links">
          {signedIn ? (
            <Link className="button button-primary button-lg" to="/new">Create a workspace</Link>
          ) : (
            <Link className="button button-primary button-lg" to="/signin">Start free with Vorpin</Link>
          )}
          <Link className="button button-secondary button-lg" to="/pricing">Explore Vorpin</Link>
        </div>
        <p className="quiet-note">One place to pick up where the conversation left off.</p>
        <ul className="bare-list guest-cards">
          <li>
            <h3>Keep the context</h3>
            <p>Chats, files and meetings stay with the work, so the next step is easy to find.</p>
          </li>
          <li>
            <h3>Turn talk into progress</h3>
            <p>Capture tasks, choose an owner and keep your plans moving together.</p>
          </li>
          <li>
            <h3>AI on your team</h3>
            <p>Invite AI agents to help, using Vorpin credits or your own supported AI key.</p>
          </li>
        </ul>
      </section>
    </main>
  );
}
