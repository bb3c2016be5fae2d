// Reads a workbook with exceljs and with SheetJS; prints what each sees as JSON.
import ExcelJS from 'exceljs';
import XLSX from 'xlsx';
import { readFileSync } from 'node:fs';

const file = process.argv[2];
const workbook = new ExcelJS.Workbook();
await workbook.xlsx.load(readFileSync(file));
const exceljs = workbook.worksheets.map((sheet) => {
  const rows = [];
  sheet.eachRow({ includeEmpty: true }, (row, number) => {
    rows[number - 1] = row.values.slice(1).map((v) => (v === undefined ? null : v));
  });
  return { name: sheet.name, rows: Array.from(rows, (r) => r ?? []) };
});
const book = XLSX.read(readFileSync(file), { type: 'buffer' });
const sheetjs = book.SheetNames.map((name) => ({
  name,
  rows: XLSX.utils.sheet_to_json(book.Sheets[name], { header: 1, raw: true, blankrows: true, defval: null }),
}));
console.log(JSON.stringify({ exceljs, sheetjs }));
