// Prints, in hexadecimal, the bytes another ESC/POS encoder writes for the
// CODE128 barcode of its argument.   node code128_encoder.mjs T-00000042
import ReceiptPrinterEncoder from "@point-of-sale/receipt-printer-encoder";

const encoder = new ReceiptPrinterEncoder({ language: "esc-pos" });
const bytes = encoder.barcode(process.argv[2], "code128", 80).encode();
process.stdout.write(Buffer.from(bytes).toString("hex") + "\n");
