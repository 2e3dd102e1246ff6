export default function PrompterWindow() {
  return (
    <main className="prompter-root">
      <h1>Prompter</h1>
    </main>
  );
}
