// Compiles as CommonJS under module nodenext: `require` of the package and
// of `tarnwick/promises`.
import tarnwick = require('tarnwick');
import promises = require('tarnwick/promises');

tarnwick.open('COM3', {}, (err, fd) => {
  if (err) return;
  tarnwick.close(fd, () => {});
});

async function main(): Promise<void> {
  const fd: number = await promises.open('COM3', {});
  await tarnwick.promises.close(fd);
}
void main;
