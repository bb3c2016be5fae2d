// Renders a ZPL program (standard input) to a PNG file at 8 dots per mm.
//   node zpl_render.mjs WIDTH_MM HEIGHT_MM OUT.png
import { ready } from "zpl-renderer-js";
import fs from "node:fs";

const [widthMm, heightMm, out] = process.argv.slice(2);
const zpl = fs.readFileSync(0, "utf8");
const { api } = await ready;
const png = await api.zplToBase64Async(zpl, Number(widthMm), Number(heightMm), 8);
fs.writeFileSync(out, Buffer.from(png, "base64"));
process.exit(0);
