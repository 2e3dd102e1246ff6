export default function ControlWindow() {
  return (
    <main className="control-root">
      <h1>Corvella</h1>
    </main>
  );
}
