// mammoth's self-contained browser bundle has the same interface as the
// package's main entry; the tests load it in place of that entry.
declare module "mammoth/mammoth.browser.js" {
  import mammoth = require("mammoth");
  export = mammoth;
}
