// Least-squares line through [x, y] points: slope, intercept and the largest distance of a point
// from it.
export function line(points) {
  const n = points.length;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  const sxx = points.reduce((s, [x]) => s + (x - mx) ** 2, 0);
  const slope = sxx ? points.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0) / sxx : 0;
  const intercept = my - slope * mx;
  const off = Math.max(...points.map(([x, y]) => Math.abs(y - (intercept + slope * x))));
  return { slope, intercept, off };
}
