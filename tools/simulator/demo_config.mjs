// The config.json that sends every provider and AI origin of kitefin to one simulator origin and
// turns the "演示行情" badge on. `node tools/simulator/demo_config.mjs ORIGIN` prints it.
import { pathToFileURL } from 'node:url';

export const ORIGIN_KEYS = ['sina_quote', 'sina_kline', 'eastmoney_push', 'eastmoney_kline', 'eastmoney_fflow',
  'eastmoney_datacenter', 'eastmoney_f10', 'eastmoney_search', 'eastmoney_fastnews', 'eastmoney_stocknews',
  'tencent_quote', 'tencent_kline', 'tencent_rank', 'ths_hot', 'cls_telegraph', 'ai_default', 'sina_web',
  'eastmoney_quote_web', 'eastmoney_datacenter_web', 'eastmoney_profile_web', 'eastmoney_724_web',
  'eastmoney_finance_web', 'tencent_web', 'ths_web', 'cls_web', 'holiday_data'];

export function demoConfig(origin) {
  return { demo: true, origins: Object.fromEntries(ORIGIN_KEYS.map((key) => [key, origin])) };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  if (!/^https?:\/\/[^/]+$/.test(process.argv[2] ?? '')) {
    console.error('usage: node tools/simulator/demo_config.mjs http://127.0.0.1:PORT');
    process.exit(2);
  }
  console.log(JSON.stringify(demoConfig(process.argv[2]), null, 2));
}
