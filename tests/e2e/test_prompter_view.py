"""The prompter window's display in the real program: layout, band, rail, mirroring, seeks and keys."""
import math
import os
import re
import subprocess
import tempfile
import unittest

from harness import ProgramTest
from pixels import read_png
from webdriver import helper_binary, wait_for

SHOTS = os.environ.get("CORVELLA_E2E_SHOTS") or tempfile.mkdtemp(prefix="corvella-prompter-shots-")
WAITING = "Waiting for script from control room\u2026"
ARROW_DOWN = "\ue015"
PROMPTER_TITLE = "Corvella \u2014 Prompter"


def words(count, prefix="w"):
    return " ".join(f"{prefix}{index}" for index in range(count))


def token_count(text):
    return len(re.findall(r"[A-Za-z0-9_']+", text.lower()))


def settings(**overrides):
    base = {"fontSize": 48, "lineHeight": 1.45, "textWidthPercent": 72, "mirrorHorizontal": False,
            "mirrorVertical": False, "focusBandPercent": 38, "theme": "dark", "scrollSpeed": 100,
            "smoothness": 0.18, "alwaysOnTop": True, "monitorIndex": None}
    base.update(overrides)
    return base


def flip_of(transform):
    """A computed 2D transform rounded to whole numbers (None for "none"): which flip it is."""
    if transform == "none":
        return None
    return tuple(round(float(value)) for value in re.fullmatch(r"matrix\((.*)\)", transform).group(1).split(","))


# Everything one look at the display needs, measured in the page.
MEASURE = """
const root = document.querySelector('.prompter-root');
const band = document.querySelector('.focus-band').getBoundingClientRect();
const rail = document.querySelector('.script-rail').getBoundingClientRect();
const activeElement = document.querySelector('.word.active');
const active = activeElement && activeElement.getBoundingClientRect();
const scroll = document.querySelector('.prompter-scroll');
const thumb = document.querySelector('.script-rail-thumb');
const words = [...document.querySelectorAll('.word')];
return {
  rootClass: root.className,
  rootBackground: getComputedStyle(root).backgroundColor,
  height: root.clientHeight, width: root.clientWidth,
  bandCentre: band.top + band.height / 2,
  bandBackground: getComputedStyle(document.querySelector('.focus-band')).backgroundColor,
  railLeft: rail.left, railRight: rail.right, railTop: rail.top, railBottom: rail.bottom,
  activeIndex: activeElement ? words.indexOf(activeElement) : -1,
  activeCentre: active ? active.top + active.height / 2 : null,
  activeColour: activeElement ? getComputedStyle(activeElement).color : null,
  activeOpacity: activeElement ? getComputedStyle(activeElement).opacity : null,
  activeUnderline: activeElement ? [getComputedStyle(activeElement).textDecorationLine,
                                    getComputedStyle(activeElement).textDecorationColor] : null,
  spokenColour: activeElement && activeElement.previousElementSibling
    ? getComputedStyle(activeElement.previousElementSibling).color : null,
  lineHeight: activeElement ? parseFloat(getComputedStyle(activeElement).lineHeight) : null,
  textStyle: [document.querySelector('.prompter-text').style.width,
              document.querySelector('.prompter-text').style.lineHeight],
  transform: getComputedStyle(scroll).transform,
  scrollTop: scroll.scrollTop, scrollHeight: scroll.scrollHeight, clientHeight: scroll.clientHeight,
  thumbTop: thumb.style.top, thumbHeight: thumb.style.height,
  thumbPixels: thumb.getBoundingClientRect().height,
  banner: !!document.querySelector('.prompter-sync-banner'),
  wordCount: words.length,
};
"""


class PrompterViewTest(ProgramTest):
    def open_prompter(self, script):
        """Opens the prompter window with the control window holding `script`; leaves the driver on the prompter.

        The control window answers every "cv-sync-request" and every seek with
        its own state, so it is given the script the test uses, and the test
        waits until both handshakes (the page's and the shell's re-sync burst)
        are over before it broadcasts states of its own.
        """
        d = self.driver
        self.main = d.current()
        d.execute_async(
            "const done = arguments[0]; window.__requests = 0; window.__seeks = [];"
            "Promise.all([window.__CORVELLA__.listen('cv-sync-request', () => window.__requests++),"
            " window.__CORVELLA__.listen('cv-seek', e => window.__seeks.push(e.payload))]).then(() => done(true));")
        cached = d.invoke("get_sync_state")[1] is not None
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        wait_for(lambda: len(d.handles()) == 2, message="a second window handle")
        self.prompter = self.handle_with_label("prompter")
        self.assertIsNotNone(self.prompter)
        wait_for(lambda: d.execute("return document.readyState") == "complete", message="the prompter page")
        d.switch(self.main)
        # Four from the shell's burst (plus one at once when nothing was cached), five from the page.
        wait_for(lambda: d.execute("return window.__requests") >= (9 if cached else 10), timeout=20,
                 message="the handshake requests")
        self.set_control_script(script)
        d.switch(self.prompter)
        self.n = token_count(script)
        wait_for(lambda: d.execute("return document.querySelectorAll('.word').length") == self.n,
                 message="the control window's script in the prompter")

    def set_control_script(self, script):
        d = self.driver
        d.switch(self.main)
        d.execute(
            "const area = document.querySelector('textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
            "area.dispatchEvent(new Event('input', { bubbles: true }));", script)

    def set_control_range(self, label, value):
        d = self.driver
        d.switch(self.main)
        d.execute(
            "const label = [...document.querySelectorAll('label')].find(l => l.textContent.startsWith(arguments[0]));"
            "const input = label.querySelector('input');"
            "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(arguments[1]));"
            "input.dispatchEvent(new Event('input', { bubbles: true }));", label, value)

    def show(self, state, check=None):
        """Broadcasts `state` from the prompter page until the prompter shows it."""
        d = self.driver
        d.switch(self.prompter)

        def shown():
            d.invoke("broadcast_sync", {"state": state})
            m = d.execute(MEASURE)
            index = state.get("wordIndex", 0)
            expected_active = index if index < token_count(state["script"]) else -1
            ok = m["wordCount"] == token_count(state["script"]) and m["activeIndex"] == expected_active
            return m if ok and (check is None or check(m)) else None

        return wait_for(shown, message="the broadcast state in the prompter")

    def seeks_in_prompter(self):
        return self.driver.execute(
            "return window.__prompterSeeks || (window.__prompterSeeks = [],"
            " window.__CORVELLA__.listen('cv-seek', e => window.__prompterSeeks.push(e.payload.wordIndex)), null)")

    def pointer(self, *steps):
        actions = []
        for kind, *values in steps:
            if kind == "move":
                actions.append({"type": "pointerMove", "duration": 0, "origin": "viewport",
                                "x": int(values[0]), "y": int(values[1])})
            else:
                actions.append({"type": "pointerDown" if kind == "down" else "pointerUp", "button": 0})
        self.driver.perform_actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                     "actions": actions})
        self.driver.release_actions()

    def test_the_active_word_sits_on_the_band_in_every_theme_and_mirror_mode(self):
        d = self.driver
        script = words(300)
        self.open_prompter(script)
        looks = [
            # The active word is spoken too (the matched list holds it), and is
            # still drawn in the theme's active colour at full strength; the
            # words read before it keep the spoken alpha.
            ("dark", False, False, 38, "rgb(5, 6, 7)", "rgb(61, 156, 240)", "rgba(242, 245, 248, 0.35)",
             "rgba(61, 156, 240, 0.22)"),
            ("light", False, False, 30, "rgb(243, 245, 248)", "rgb(11, 107, 203)", "rgba(18, 21, 26, 0.35)",
             "rgba(11, 107, 203, 0.18"),
            ("green", False, False, 50, "rgb(3, 20, 5)", "rgb(200, 255, 210)", "rgba(109, 255, 138, 0.28)",
             "rgba(61, 156, 240, 0.22)"),
            ("dark", True, False, 38, "rgb(5, 6, 7)", "rgb(61, 156, 240)", "rgba(242, 245, 248, 0.35)",
             "rgba(61, 156, 240, 0.22)"),
            ("light", False, True, 38, "rgb(243, 245, 248)", "rgb(11, 107, 203)", "rgba(18, 21, 26, 0.35)",
             "rgba(11, 107, 203, 0.18"),
            ("green", True, True, 25, "rgb(3, 20, 5)", "rgb(200, 255, 210)", "rgba(109, 255, 138, 0.28)",
             "rgba(61, 156, 240, 0.22)"),
        ]
        # The flips left to right carry a shear too small to see (see the style sheet).
        transforms = {(False, False): None, (True, False): (-1, 0, 0, 1, 0, 0),
                      (False, True): (1, 0, 0, -1, 0, 0), (True, True): (-1, 0, 0, -1, 0, 0)}
        for index, (theme, mirror_h, mirror_v, band, background, active_colour, spoken_colour,
                    band_colour) in enumerate(looks):
            with self.subTest(theme=theme, mirror_h=mirror_h, mirror_v=mirror_v):
                word = 120 + index * 7
                # As in voice follow: the matched words, with a gap the reader skipped.
                matched = [i for i in range(word + 1) if not word - 12 < i < word - 8]
                m = self.show({"script": script, "wordIndex": word, "matchedIndexes": matched,
                               "settings": settings(theme=theme, mirrorHorizontal=mirror_h,
                                                    mirrorVertical=mirror_v, focusBandPercent=band)},
                              # Colours change over a short transition: wait until they settle.
                              check=lambda m: flip_of(m["transform"]) == transforms[(mirror_h, mirror_v)]
                              and m["activeColour"] == active_colour and m["spokenColour"] == spoken_colour
                              and m["rootBackground"] == background)
                d.screenshot(os.path.join(SHOTS, f"band-{theme}-h{int(mirror_h)}-v{int(mirror_v)}-f{band}.png"))
                self.assertFalse(m["banner"])
                # The band is drawn where the active word shows: F percent down, or
                # mirrored about the middle when the text is flipped top to bottom.
                line = m["height"] * ((100 - band) if mirror_v else band) / 100
                self.assertAlmostEqual(m["bandCentre"], line, delta=1.5)
                self.assertAlmostEqual(m["activeCentre"], line, delta=1.5)
                self.assertEqual(m["rootClass"], "prompter-root theme-" + theme + (" mirror-h" if mirror_h else "")
                                 + (" mirror-v" if mirror_v else "") + " manual-scroll")
                self.assertEqual(m["rootBackground"], background)
                self.assertEqual(m["activeColour"], active_colour)
                self.assertEqual(m["activeOpacity"], "1")
                self.assertEqual(m["activeUnderline"], ["underline", active_colour])
                self.assertEqual(m["spokenColour"], spoken_colour)
                self.assertTrue(m["bandBackground"].startswith(band_colour), m["bandBackground"])
                if mirror_h:
                    self.assertEqual(m["railLeft"], 10)
                else:
                    self.assertEqual(m["width"] - m["railRight"], 10)
                self.assertAlmostEqual(m["railTop"], m["height"] * 0.12, delta=1)
                self.assertAlmostEqual(m["railBottom"], m["height"] * 0.88, delta=1)

        # A script with no words: the waiting paragraph at its own size, with band and rail.
        m = self.show({"script": "----- !!! -----", "wordIndex": 0})
        paragraph = d.execute(
            "const p = document.querySelector('.prompter-text > p.prompter-empty'); const s = getComputedStyle(p);"
            "return [p.textContent, s.fontSize, s.opacity, s.fontWeight,"
            " document.querySelectorAll('.focus-band, .script-rail').length]")
        d.screenshot(os.path.join(SHOTS, "empty-script.png"))
        self.assertEqual(paragraph, [WAITING, "20px", "0.7", "500", 2])
        self.assertEqual((m["thumbTop"], m["thumbHeight"]), ("0%", "100%"))

    def test_the_active_word_comes_back_to_the_band_after_a_reflow(self):
        d = self.driver
        script = words(600)
        self.open_prompter(script)
        look = settings()
        m = self.show({"script": script, "wordIndex": 300, "settings": look})
        self.assertAlmostEqual(m["activeCentre"], m["bandCentre"], delta=1.5)

        def back_on_band(m):
            # Within half a line of the band, after the window has taken in the change.
            return abs(m["activeCentre"] - m["bandCentre"]) <= m["lineHeight"] / 2

        # Text width and line height arrive with a new state in which nothing
        # else changed: the words flow into other lines.
        for change in [{"textWidthPercent": 50}, {"lineHeight": 2.2}, {"textWidthPercent": 90, "lineHeight": 1.1}]:
            with self.subTest(**change):
                look = dict(look, **change)
                self.show({"script": script, "wordIndex": 300, "settings": look},
                          check=lambda m: m["textStyle"] == [f"{look['textWidthPercent']}%", str(look["lineHeight"])])
                m = wait_for(lambda: (lambda m: m if back_on_band(m) else None)(d.execute(MEASURE)), timeout=5,
                             message=f"the active word on the band after {change}")
                self.assertEqual(m["activeIndex"], 300)
        # The window itself changes its size, as when it is placed on its display.
        rect = d.cmd("GET", "/window/rect")
        for width, height in [(rect["width"] - 300, rect["height"] - 250), (rect["width"], rect["height"])]:
            with self.subTest(size=(width, height)):
                shown_width = d.execute(MEASURE)["width"]
                d.cmd("POST", "/window/rect", {"width": width, "height": height})
                m = wait_for(lambda: (lambda m: m if m["width"] != shown_width and back_on_band(m) else None)(
                    d.execute(MEASURE)), timeout=5, message=f"the active word on the band at {width} x {height}")
                self.assertEqual(m["activeIndex"], 300)
        d.screenshot(os.path.join(SHOTS, "reflow-back-on-band.png"))

    def test_keys_other_than_the_seek_keys_leave_the_view_where_the_position_put_it(self):
        d = self.driver
        script = words(600)
        self.open_prompter(script)
        m = self.show({"script": script, "wordIndex": 300, "settings": settings()})
        self.seeks_in_prompter()
        # A click on the text, away from the rail: the page's scrolling keys
        # would now act on the scroll area under it.
        self.pointer(("move", m["width"] / 2, m["bandCentre"]), ("down",), ("up",))
        d.execute("window.__scrolls = 0; document.querySelector('.prompter-scroll')"
                  ".addEventListener('scroll', () => window.__scrolls++);"
                  "window.__keys = []; window.addEventListener('keyup', e => window.__keys.push(e.key));")
        keys = {"Space": "\ue00d", "End": "\ue010", "Home": "\ue011", "ArrowRight": "\ue014",
                "ArrowLeft": "\ue012"}
        for name, value in keys.items():
            with self.subTest(key=name):
                before = d.execute("return document.querySelector('.prompter-scroll').scrollTop")
                count = len(d.execute("return window.__keys"))
                d.perform_actions({"type": "key", "id": "keyboard", "actions": [
                    {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]})
                wait_for(lambda: len(d.execute("return window.__keys")) > count, message=f"{name} in the page")
                # Give a scroll that the key set going a few frames to show.
                d.execute_async("const done = arguments[0]; let frames = 0;"
                                " const f = () => (++frames < 6 ? requestAnimationFrame(f) : done(true));"
                                " requestAnimationFrame(f);")
                self.assertEqual(d.execute("return document.querySelector('.prompter-scroll').scrollTop"), before)
                self.assertEqual(d.execute("return window.__scrolls"), 0)
        self.assertEqual(d.execute("return window.__prompterSeeks"), [])
        m = d.execute(MEASURE)
        self.assertAlmostEqual(m["activeCentre"], m["bandCentre"], delta=1.5)

    def test_a_word_longer_than_the_line_breaks_inside_the_column(self):
        d = self.driver
        long_word = "supercalifragilisticexpialidocious" * 3
        script = f"read this {long_word} and then the rest of the line " + words(40)
        self.open_prompter(script)
        self.show({"script": script, "wordIndex": 1, "settings": settings(fontSize=110, textWidthPercent=60)})
        boxes = d.execute(
            "const text = document.querySelector('.prompter-text');"
            "const box = text.getBoundingClientRect(); const pad = parseFloat(getComputedStyle(text).paddingLeft);"
            "const word = document.querySelectorAll('.word')[2];"
            "return {left: box.left + pad, right: box.right - pad, root: document.querySelector('.prompter-root')"
            ".clientWidth, word: [...word.getClientRects()].map(r => [r.left, r.right])}")
        d.screenshot(os.path.join(SHOTS, "long-word.png"))
        self.assertGreater(len(boxes["word"]), 1, "the word should need more than one line")
        for left, right in boxes["word"]:
            self.assertGreaterEqual(left, boxes["left"] - 1, boxes)
            self.assertLessEqual(right, boxes["right"] + 1, boxes)
        # Words that fit are laid out as they would be without the breaking rule.
        self.show({"script": words(400), "wordIndex": 200, "settings": settings(fontSize=110)})
        same = d.execute(
            "const text = document.querySelector('.prompter-text');"
            "const places = () => [...document.querySelectorAll('.word')].map(w => [w.offsetLeft, w.offsetTop]);"
            "const now = JSON.stringify(places()); text.style.overflowWrap = 'normal'; text.style.wordBreak = 'normal';"
            "const plain = JSON.stringify(places()); text.style.overflowWrap = ''; text.style.wordBreak = '';"
            "return now === plain")
        self.assertTrue(same)

    def shot_of_active_word(self, name):
        """The active word's box on the X screen, with a few pixels around it, as rows of pixels."""
        d = self.driver
        d.switch(self.prompter)
        box = d.execute("const r = document.querySelector('.word.active').getBoundingClientRect();"
                        " return [r.left, r.top, r.right, r.bottom]")
        window = d.cmd("GET", "/window/rect")
        left, top = math.floor(box[0]) - 4, math.floor(box[1]) - 6
        width, height = math.ceil(box[2]) + 4 - left, math.ceil(box[3]) + 6 - top
        path = os.path.join(SHOTS, name)
        subprocess.run([helper_binary(d.binary, "corvella-window-shot"), path, str(int(window["x"]) + left),
                        str(int(window["y"]) + top), str(width), str(height)], check=True, timeout=30)
        return read_png(path)

    def test_the_active_words_underline_is_drawn_in_full_in_every_theme_and_mirror_mode(self):
        d = self.driver
        # The active word has no descender, so nothing of it lies on the underline's rows.
        script = "one two three four five six seven eight nine ten"
        self.open_prompter(script)
        mirrors = [(False, False), (True, False), (False, True), (True, True)]
        for theme, size, colour in (("dark", 48, (61, 156, 240)), ("light", 72, (11, 107, 203)),
                                    ("green", 96, (200, 255, 210))):
            shots = {}
            for mirror_h, mirror_v in mirrors:
                self.show({"script": script, "wordIndex": 2, "matchedIndexes": [0, 1, 2],
                           "settings": settings(theme=theme, fontSize=size, mirrorHorizontal=mirror_h,
                                                mirrorVertical=mirror_v)},
                          check=lambda m: m["activeColour"] == "rgb({}, {}, {})".format(*colour)
                          and ("mirror-h" in m["rootClass"], "mirror-v" in m["rootClass"]) == (mirror_h, mirror_v))
                wait_for(lambda: d.execute("return !document.querySelector('.word.fade')"),
                         message="the word's fade to end")
                rows = self.shot_of_active_word(f"underline-{theme}-h{int(mirror_h)}-v{int(mirror_v)}.png")
                # Back to how the word reads unmirrored, to be compared with that.
                shots[(mirror_h, mirror_v)] = [row[::-1] if mirror_h else row for row in
                                               (rows[::-1] if mirror_v else rows)]
            plain = shots[(False, False)]
            width = len(plain[0])

            def underline(rows):
                """The rows that are a line in the active colour across (nearly) the whole word, by number."""
                return {y: row for y, row in enumerate(rows) if sum(px == colour for px in row) >= 0.8 * width}

            drawn = underline(plain)
            self.assertGreaterEqual(len(drawn), size // 16 - 1, f"{theme}: no underline unmirrored")
            for mirror in mirrors[1:]:
                with self.subTest(theme=theme, mirror_h=mirror[0], mirror_v=mirror[1]):
                    lines = underline(shots[mirror])
                    # As thick as unmirrored and at the same place under the word, within a pixel.
                    self.assertEqual(len(lines), len(drawn), f"underline rows: {sorted(lines)} against {sorted(drawn)}")
                    self.assertLessEqual(abs(min(lines) - min(drawn)), 1)
                    # Pixel for pixel the same line, allowing the whole word a pixel's shift across.
                    for y, row in zip(sorted(lines), sorted(drawn)):
                        shifts = [sum(a != b for a, b in zip(lines[y][max(0, dx):], drawn[row][max(0, -dx):]))
                                  for dx in (-1, 0, 1)]
                        self.assertLessEqual(min(shifts), 2, f"row {y}: {shifts} pixels differ")

    def test_a_theme_or_mirror_change_starts_no_word_fades_but_a_step_still_fades_its_words(self):
        d = self.driver
        script = words(800)
        self.open_prompter(script)
        look = settings()
        self.show({"script": script, "wordIndex": 400, "matchedIndexes": list(range(401)), "settings": look})
        d.execute("window.__fades = new Set(); document.addEventListener('transitionrun',"
                  " e => window.__fades.add([...document.querySelectorAll('.word')].indexOf(e.target)));")
        changes = [{"theme": "light"}, {"theme": "green"}, {"mirrorHorizontal": True}, {"mirrorVertical": True},
                   {"theme": "dark", "mirrorHorizontal": False, "mirrorVertical": False}]
        for change in changes:
            with self.subTest(**change):
                look = dict(look, **change)
                d.execute("window.__fades.clear()")
                self.show({"script": script, "wordIndex": 400, "matchedIndexes": list(range(401)), "settings": look},
                          check=lambda m: f"theme-{look['theme']}" in m["rootClass"]
                          and ("mirror-h" in m["rootClass"]) == look["mirrorHorizontal"])
                # Transitions start when the new look is computed, which has happened by the next frame.
                d.execute_async("const done = arguments[0];"
                                " requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
                self.assertEqual(sorted(d.execute("return [...window.__fades]")), [])
        # One step on: the word that turns active and the one that stops being active fade.
        d.execute("window.__fades.clear()")
        self.show({"script": script, "wordIndex": 401, "matchedIndexes": list(range(402)), "settings": look})
        fades = wait_for(lambda: sorted(d.execute("return [...window.__fades]")) or None,
                         message="the fades of one step")
        self.assertEqual(fades, [400, 401])

    def test_rail_presses_and_captured_drags_seek_their_word(self):
        d = self.driver
        # Each word wider than the text column, so each has a line of its own
        # whatever settings the control window sends back: the scroll event of a
        # rail seek then reports the very word the rail chose, not the first
        # word of its line.
        script = " ".join(f"w{index}" + "x" * 48 for index in range(100))
        self.open_prompter(script)
        # The text starts 35 % and ends 50 % of the height away from its first
        # and last lines, so at the default size and band some words near the
        # ends can't reach the band, and the scroll event of a seek to them
        # reports the word that does lie nearest. With tall lines and the band
        # at 42 % every word can reach it. The control window sends its look
        # back with every answer to a seek, so it is set there too.
        self.set_control_range("Font size", 100)
        self.set_control_range("Focus line", 42)
        look = settings(fontSize=100, focusBandPercent=42)
        self.show({"script": script, "wordIndex": 0, "settings": look})
        self.assertEqual(d.execute("return new Set([...document.querySelectorAll('.word')].map(w => w.offsetTop)).size"),
                         100)
        self.seeks_in_prompter()
        rail = d.execute("const r = document.querySelector('.script-rail').getBoundingClientRect();"
                         "return [r.left + r.width / 2, r.top, r.height]")
        x, top, height = rail
        cases = [
            ("a press at half the rail", [("move", x, top + height / 2), ("down",), ("up",)], 50),
            ("a press at the lower end", [("move", x, top + height - 1), ("down",), ("up",)], 99),
            ("a press at the upper end", [("move", x, top), ("down",), ("up",)], 0),
            ("a drag below the rail", [("move", x, top + height / 2), ("down",), ("move", x, top + height + 60),
                                       ("up",)], 99),
            ("a drag above the rail", [("move", x, top + height / 2), ("down",), ("move", x, top - 50), ("up",)], 0),
        ]
        for name, steps, expected in cases:
            with self.subTest(name):
                # Start each case away from its answer, so its own seek is the one seen.
                start = 20 if expected != 20 else 30
                self.show({"script": script, "wordIndex": start, "settings": look})
                d.execute("window.__prompterSeeks.length = 0")
                self.pointer(*steps)
                last = wait_for(lambda: (lambda s: s if s else None)(d.execute("return window.__prompterSeeks")),
                                message="a seek from the rail")
                self.assertEqual(last[-1], expected, last)
                # Nothing is pressed any more: further moves over the rail seek nothing.
                count = len(d.execute("return window.__prompterSeeks"))
                self.pointer(("move", x, top + height * 0.3))
                d.execute_async("const done = arguments[0];"
                                " requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));")
                self.assertEqual(len(d.execute("return window.__prompterSeeks")), count)

    def test_rail_thumb_follows_the_scroll_range(self):
        d = self.driver
        long_script = words(3000)
        self.open_prompter(long_script)
        m = self.show({"script": long_script, "wordIndex": 0, "settings": settings()})
        self.assertGreater(m["scrollHeight"], 20 * m["clientHeight"])
        self.assertEqual(m["thumbHeight"], "8%")
        d.execute("document.querySelector('.prompter-scroll').scrollTop = 0;")
        wait_for(lambda: d.execute("return document.querySelector('.script-rail-thumb').style.top") == "0%",
                 message="the thumb at the start")
        self.assertEqual(d.execute("return getComputedStyle(document.querySelector('.script-rail-thumb')).minHeight"),
                         "18px")
        # At the very end of the script the thumb stands at 92 percent.
        d.execute("const s = document.querySelector('.prompter-scroll'); s.scrollTop = s.scrollHeight;")
        wait_for(lambda: d.execute("return document.querySelector('.script-rail-thumb').style.top") == "92%",
                 message="the thumb at the end")
        d.screenshot(os.path.join(SHOTS, "thumb-at-end.png"))
        # Content no taller than the view: the thumb fills the rail.
        self.set_control_script("just three words")
        m = self.show({"script": "just three words", "wordIndex": 1, "settings": settings()})
        self.assertEqual((m["thumbTop"], m["thumbHeight"]), ("0%", "100%"))

    def test_wheel_holds_the_view_and_wheel_and_keys_reach_the_control_window_as_seeks(self):
        d = self.driver
        script = words(600)
        self.open_prompter(script)
        # The control window's own state (word 0) is the starting point: a late
        # answer of the control window then changes nothing under the test.
        state = {"script": script, "wordIndex": 0, "settings": settings()}
        before = self.show(state)
        self.seeks_in_prompter()
        d.switch(self.main)
        d.execute("window.__seeks.length = 0")
        d.switch(self.prompter)
        # At the first wheel event the page itself broadcasts a far position,
        # so it surely arrives within the hold, and notes where the view was
        # when the new active word was shown.
        d.execute(
            "const far = arguments[0]; const scroll = document.querySelector('.prompter-scroll');"
            "window.__hold = null;"
            "scroll.addEventListener('wheel', () => {"
            "  if (window.__hold) return;"
            "  const at = performance.now(); window.__hold = { at };"
            "  const word = document.querySelectorAll('.word')[far.wordIndex];"
            # Noted the moment the word turns active, not at a later frame: the
            # control window's answers to the wheel's own seeks may replace the
            # far state before the next frame.
            "  new MutationObserver(() => {"
            "    if (window.__hold.after !== undefined || !word.classList.contains('active')) return;"
            "    const band = document.querySelector('.focus-band').getBoundingClientRect();"
            "    const box = word.getBoundingClientRect();"
            "    Object.assign(window.__hold, { after: performance.now() - at,"
            "      offBand: Math.abs(box.top + box.height / 2 - (band.top + band.height / 2)) });"
            "  }).observe(word, { attributes: true, attributeFilter: ['class'] });"
            "  window.__CORVELLA__.invoke('broadcast_sync', { state: far });"
            "});"
            # The control window answers the wheel's seeks with states of its
            # own; one that arrives before the prompter renders the far state
            # replaces it unseen. Until the far word has turned active, every
            # such answer is followed by the far state again.
            "return window.__CORVELLA__.listen('cv-sync', (e) => {"
            "  if (window.__hold && window.__hold.after === undefined && e.payload.wordIndex !== far.wordIndex)"
            "    window.__CORVELLA__.invoke('broadcast_sync', { state: far });"
            "}).then(() => null);", dict(state, wordIndex=300))

        # The driver's wheel input goes straight to this window's view. The
        # first one can get lost while the view takes in the pointer's arrival,
        # so another is sent until one arrives.
        def wheel_scrolled():
            if d.execute("return window.__hold") is None:
                d.perform_actions({"type": "wheel", "id": "wheel", "actions": [
                    {"type": "scroll", "x": 400, "y": 300, "deltaX": 0, "deltaY": 300, "duration": 0,
                     "origin": "viewport"}]})
                return False
            return d.execute("return document.querySelector('.prompter-scroll').scrollTop") > before["scrollTop"]

        wait_for(wheel_scrolled, timeout=10, interval=0.2, message="the wheel to scroll the prompter")
        hold = wait_for(lambda: d.execute("return window.__hold.after !== undefined && window.__hold"),
                        message="the far position in the prompter")
        self.assertLess(hold["after"], 800, "the far position came too late to test the hold")
        # Within the hold the new position did not move the view to the band.
        self.assertGreater(hold["offBand"], 500)
        # The wheel's scrolling reached the control window as seeks.
        d.switch(self.main)
        wheel_seeks = wait_for(lambda: d.execute("return window.__seeks.length ? window.__seeks : null"),
                               message="a cv-seek from the wheel in the control window")
        self.assertGreater(wheel_seeks[-1]["wordIndex"], 0)

        # Once the hold has passed, the next position snaps to the band again
        # (a new one: the far state may well be the one still shown).
        d.switch(self.prompter)
        wait_for(lambda: d.execute("return performance.now() - window.__hold.at > 800"), message="the hold to pass")
        m = self.show(dict(state, wordIndex=301))
        self.assertAlmostEqual(m["activeCentre"], m["bandCentre"], delta=1.5)

        # An arrow key asks for the next word after the one shown.
        d.switch(self.main)
        d.execute("window.__seeks.length = 0")
        d.switch(self.prompter)
        d.perform_actions({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": ARROW_DOWN}, {"type": "keyUp", "value": ARROW_DOWN}]})
        d.switch(self.main)
        key_seeks = wait_for(lambda: d.execute("return window.__seeks.length ? window.__seeks : null"),
                             message="a cv-seek from the arrow key in the control window")
        self.assertEqual(key_seeks, [{"wordIndex": 302}])

    def test_f_toggles_the_page_full_screen(self):
        d = self.driver
        self.open_prompter(words(50))
        in_full_screen = "return document.fullscreenElement === document.documentElement"
        for press, expected in [("f", True), ("F", False)]:
            d.perform_actions({"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": press}, {"type": "keyUp", "value": press}]})
            wait_for(lambda: d.execute(in_full_screen) == expected, message=f"full screen {expected} after {press}")
            if expected:
                d.screenshot(os.path.join(SHOTS, "full-screen.png"))


if __name__ == "__main__":
    unittest.main()
